#include "menu.h"

#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include "callback.h"
#include "tavin.h"
#include "util.h"

Widget CreateMenuBar(Widget parent)
{
    Widget menubar = XmCreateMenuBar(parent, XS("menu"), nullptr, 0);
    CreateFilePane(menubar);
    CreateEditPane(menubar);
    CreateQueryPane(menubar);
    CreateOptionsPane(menubar);
    CreateBufferPane(menubar);
    CreateHelpPane(menubar);
    XtManageChild(menubar);
    return menubar;
}

// A pull-down with its cascade in `parent`; returns the pull-down.
static Widget createPulldown(Widget parent, const char* pulldownName, const char* cascadeName,
                             Widget* cascade = nullptr)
{
    Widget pulldown = XmCreatePulldownMenu(parent, XS(pulldownName), nullptr, 0);
    Widget button = XtVaCreateManagedWidget(cascadeName, xmCascadeButtonWidgetClass, parent, XmNsubMenuId,
                                            pulldown, nullptr);
    if (cascade != nullptr)
        *cascade = button;
    return pulldown;
}

static Widget pushButton(Widget menu, const char* name)
{
    return XtCreateManagedWidget(name, xmPushButtonWidgetClass, menu, nullptr, 0);
}

static void separator(Widget menu, const char* name)
{
    XtCreateManagedWidget(name, xmSeparatorWidgetClass, menu, nullptr, 0);
}

static void onActivate(Widget button, XtCallbackProc callback)
{
    XtAddCallback(button, XmNactivateCallback, callback, nullptr);
}

void CreateFilePane(Widget menubar)
{
    Widget menu = createPulldown(menubar, "fileSubmenu", "file");
    Widget connect = pushButton(menu, "connect");
    separator(menu, "sep1");
    Widget newBuffer = pushButton(menu, "new");
    Widget open = pushButton(menu, "open");
    Widget save = pushButton(menu, "save");
    Widget saveas = pushButton(menu, "saveas");
    separator(menu, "sep2");
    Widget deletebuffer = pushButton(menu, "deletebuffer");
    separator(menu, "sep4");
    Widget print = pushButton(menu, "print");
    separator(menu, "sep3");
    Widget exit = pushButton(menu, "exit");

    onActivate(connect, ConnectCallback);
    onActivate(newBuffer, NewCallback);
    onActivate(open, OpenCallback);
    onActivate(save, SaveCallback);
    onActivate(saveas, SaveAsCallback);
    onActivate(exit, CloseCallback);
    onActivate(deletebuffer, DeleteBufferCallback);
    onActivate(print, PrintCallback);
}

void CreateEditPane(Widget menubar)
{
    Widget menu = createPulldown(menubar, "editSubmenu", "edit");
    Widget cut = pushButton(menu, "cut");
    Widget copy = pushButton(menu, "copy");
    Widget paste = pushButton(menu, "paste");
    separator(menu, "sep1");
    Widget clearresult = pushButton(menu, "clearresult");

    onActivate(cut, CutCallback);
    onActivate(copy, CopyCallback);
    onActivate(paste, PasteCallback);
    onActivate(clearresult, ClearResultCallback);
}

void CreateQueryPane(Widget menubar)
{
    Widget menu = createPulldown(menubar, "querySubmenu", "query");
    onActivate(pushButton(menu, "executeqy"), ExecSQLCallback);
}

// A toggle whose indicator shows also when off and fills while set. Only a
// toggle that starts set gets `set` (a null name ends the list otherwise), so
// the others take their start state from the X resources.
static Widget toggle(Widget menu, const char* name, bool startsSet = false)
{
    return XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, menu, XmNvisibleWhenOff, True,
                                   XmNindicatorSize, 15, XmNfillOnSelect, True, startsSet ? XmNset : nullptr, True,
                                   nullptr);
}

void CreateOptionsPane(Widget menubar)
{
    AppWidgetsRec* w = AppWidgetsPtr;
    Widget menu = createPulldown(menubar, "optionSubmenu", "options");
    w->spoolfile = pushButton(menu, "spoolfile");
    w->colwidth = pushButton(menu, "colwidth");
    separator(menu, "sep1");

    Widget sepselect = createPulldown(menu, "sepselect", "sepmenu");
    XtVaSetValues(sepselect, XmNradioBehavior, True, nullptr);
    w->sepnone = toggle(sepselect, "none");
    w->septab = toggle(sepselect, "tab");
    w->sepspace = toggle(sepselect, "space");
    w->sepcomma = toggle(sepselect, "comma");

    Widget outselect = createPulldown(menu, "outselect", "outmenu");
    w->spoolresults = toggle(outselect, "spoolresults");
    w->colheadings = toggle(outselect, "colheadings", true);
    w->echoqy = toggle(outselect, "echoqy", true);

    separator(menu, "sep1");
    Widget saveopt = pushButton(menu, "saveopt");

    onActivate(w->spoolfile, SpoolCallback);
    onActivate(w->colwidth, ColWidthCallback);
    onActivate(saveopt, SaveOptCallback);
}

void CreateBufferPane(Widget menubar)
{
    Widget cascade;
    AppWidgetsPtr->buffermenu = createPulldown(menubar, "bufferSubmenu", "buffers", &cascade);
    XtAddCallback(cascade, XmNcascadingCallback, CascadeCallback, nullptr);
}

void CreateHelpPane(Widget menubar)
{
    Widget cascade;
    Widget menu = createPulldown(menubar, "helpSubmenu", "help", &cascade);
    XtVaSetValues(menubar, XmNmenuHelpWidget, cascade, nullptr);
    onActivate(pushButton(menu, "about"), AboutCallback);
}
