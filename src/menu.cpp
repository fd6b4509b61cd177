/*
 * Builds the menu bar and its six pull-downs from Entry tables. addEntries turns each entry into a
 * push button with an activate callback, or into a separator. Some buttons and every options
 * toggle are stored in fields of the record AppWidgetsPtr points to, so that record must exist
 * before CreateMenuBar runs. Two pull-downs are nested inside the options menu, and the buffers
 * menu stays empty here; its cascade gets a cascading callback instead.
 */
#include "menu.h"

#include <initializer_list>

#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include "callback.h"
#include "tavin.h"
#include "util.h"

// Cascades are laid out in the order they are created. The help cascade is then moved to the right
// end in CreateHelpPane.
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
    // When `parent` is itself a pull-down, this makes a cascading submenu inside it, as the
    // options pane does.
    Widget pulldown = XmCreatePulldownMenu(parent, XS(pulldownName), nullptr, 0);
    Widget button = XtVaCreateManagedWidget(cascadeName, xmCascadeButtonWidgetClass, parent, XmNsubMenuId,
                                            pulldown, nullptr);
    if (cascade != nullptr)
        *cascade = button;
    return pulldown;
}

// One line of a pull-down: a push button with its activate callback, kept in
// its widget-table slot when it has one, or a separator (no callback).
struct Entry {
    // An entry written as just a name, like {"sep1"}, leaves callback and slot null and so becomes
    // a separator.
    const char* name;
    XtCallbackProc callback = nullptr;
    Widget AppWidgetsRec::*slot = nullptr;
};

static void addEntries(Widget menu, std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries) {
        // The callback alone decides the kind of line, so an entry meant as a button must name a
        // callback.
        if (entry.callback == nullptr) {
            XtCreateManagedWidget(entry.name, xmSeparatorWidgetClass, menu, nullptr, 0);
            continue;
        }
        Widget button = XtCreateManagedWidget(entry.name, xmPushButtonWidgetClass, menu, nullptr, 0);
        AddCallback(button, XmNactivateCallback, entry.callback);
        // The slot is a pointer to a member, written through the shared widget record so other
        // code can reach this button.
        if (entry.slot != nullptr)
            AppWidgetsPtr->*entry.slot = button;
    }
}

void CreateFilePane(Widget menubar)
{
    addEntries(createPulldown(menubar, "fileSubmenu", "file"),
               {{"connect", ConnectCallback},
                {"sep1"},
                {"new", NewCallback},
                {"open", OpenCallback},
                {"save", SaveCallback},
                {"saveas", SaveAsCallback},
                {"sep2"},
                {"deletebuffer", DeleteBufferCallback},
                {"sep4"},
                {"print", PrintCallback},
                {"sep3"},
                {"exit", CloseCallback}});
}

void CreateEditPane(Widget menubar)
{
    addEntries(createPulldown(menubar, "editSubmenu", "edit"), {{"cut", CutCallback},
                                                                {"copy", CopyCallback},
                                                                {"paste", PasteCallback},
                                                                {"sep1"},
                                                                {"clearresult", ClearResultCallback}});
}

void CreateQueryPane(Widget menubar)
{
    addEntries(createPulldown(menubar, "querySubmenu", "query"), {{"executeqy", ExecSQLCallback}});
}

// A toggle whose indicator shows also when off and fills while set. Only a
// toggle that starts set gets `set` (a null name ends the list otherwise), so
// the others take their start state from the X resources.
static Widget toggle(Widget menu, const char* name, bool startsSet = false)
{
    // The indicator is 15 pixels.
    return XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, menu, XmNvisibleWhenOff, True,
                                   XmNindicatorSize, 15, XmNfillOnSelect, True, startsSet ? XmNset : nullptr, True,
                                   nullptr);
}

void CreateOptionsPane(Widget menubar)
{
    AppWidgetsRec* w = AppWidgetsPtr;
    Widget menu = createPulldown(menubar, "optionSubmenu", "options");
    addEntries(menu, {{"spoolfile", SpoolCallback, &AppWidgetsRec::spoolfile},
                      {"colwidth", ColWidthCallback, &AppWidgetsRec::colwidth},
                      {"sep1"}});

    Widget sepselect = createPulldown(menu, "sepselect", "sepmenu");
    // Radio behaviour lets only one of the four separator toggles be set at a time. None of them
    // starts set here.
    XtVaSetValues(sepselect, XmNradioBehavior, True, nullptr);
    w->sepnone = toggle(sepselect, "none");
    w->septab = toggle(sepselect, "tab");
    w->sepspace = toggle(sepselect, "space");
    w->sepcomma = toggle(sepselect, "comma");

    Widget outselect = createPulldown(menu, "outselect", "outmenu");
    w->spoolresults = toggle(outselect, "spoolresults");
    w->colheadings = toggle(outselect, "colheadings", true);
    w->echoqy = toggle(outselect, "echoqy", true);

    // Separator names may repeat within a menu; "sep1" is used twice in this one.
    addEntries(menu, {{"sep1"}, {"saveopt", SaveOptCallback}});
}

void CreateBufferPane(Widget menubar)
{
    Widget cascade;
    // CascadeCallback runs as the cascade is about to post the pull-down, whose widget is kept in
    // buffermenu.
    AppWidgetsPtr->buffermenu = createPulldown(menubar, "bufferSubmenu", "buffers", &cascade);
    AddCallback(cascade, XmNcascadingCallback, CascadeCallback);
}

void CreateHelpPane(Widget menubar)
{
    Widget cascade;
    Widget menu = createPulldown(menubar, "helpSubmenu", "help", &cascade);
    // Setting the help cascade as the bar's menuHelpWidget places it at the far end of the bar.
    XtVaSetValues(menubar, XmNmenuHelpWidget, cascade, nullptr);
    addEntries(menu, {{"about", AboutCallback}});
}
