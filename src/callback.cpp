#include "callback.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Label.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "db.h"
#include "llist.h"
#include "tavin.h"
#include "util.h"

static Widget error_dialog = nullptr;
static Widget connect_dialog = nullptr;

// Every dialog is fully application-modal and titled from plain text.
static void setDialogStyleAndTitle(Widget dialog, const char* title)
{
    XtVaSetValues(dialog, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    SetStringResource(dialog, XmNdialogTitle, title);
}

static void unmanageChild(Widget box, unsigned char child)
{
    XtUnmanageChild(XmMessageBoxGetChild(box, child));
}

void ErrorMsg(const char* title, const char* message)
{
    if (error_dialog == nullptr) {
        error_dialog = XmCreateErrorDialog(AppWidgetsPtr->mainwin, XS("errordialog"), nullptr, 0);
        unmanageChild(error_dialog, XmDIALOG_HELP_BUTTON);
        unmanageChild(error_dialog, XmDIALOG_CANCEL_BUTTON);
    }
    setDialogStyleAndTitle(error_dialog, title);
    SetStringResource(error_dialog, XmNmessageString, message);
    XtManageChild(error_dialog);
}

// ---- Quitting ----

[[noreturn]] static void quit()
{
    DB_Close();
    LLIST_Remove();
    exit(0);
}

// Quits at once unless a buffer holds unsaved changes; then asks first.
static void quitOrAsk()
{
    static Widget close_dialog = nullptr;
    if (!DB_ChkModBuffers())
        quit();
    if (close_dialog == nullptr) {
        close_dialog = XmCreateQuestionDialog(AppWidgetsPtr->mainwin, XS("closedialog"), nullptr, 0);
        unmanageChild(close_dialog, XmDIALOG_HELP_BUTTON);
        setDialogStyleAndTitle(close_dialog, "Quit");
        SetStringResource(close_dialog, XmNmessageString, "Unsaved modified buffers exist.\nContinue without saving?");
        XtAddCallback(close_dialog, XmNokCallback, ReallyQuitCallback, nullptr);
    }
    XtManageChild(close_dialog);
}

// The window manager's close asks as File > Exit does: one click must not
// drop unsaved work.
KORVU_CALLBACK(DeleteWindowCallback)
{
    quitOrAsk();
}

KORVU_CALLBACK(CloseCallback)
{
    quitOrAsk();
}

KORVU_CALLBACK(ReallyQuitCallback)
{
    quit();
}

// ---- Connect dialog ----

static void buildConnectDialog()
{
    connect_dialog = XmCreateMessageDialog(AppWidgetsPtr->mainwin, XS("connectdialog"), nullptr, 0);
    unmanageChild(connect_dialog, XmDIALOG_HELP_BUTTON);
    unmanageChild(connect_dialog, XmDIALOG_SYMBOL_LABEL);
    unmanageChild(connect_dialog, XmDIALOG_MESSAGE_LABEL);
    setDialogStyleAndTitle(connect_dialog, "Connect");
    Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, connect_dialog, XmNnumColumns, 2,
                                        XmNpacking, XmPACK_COLUMN, XmNorientation, XmVERTICAL, nullptr);
    for (const char* label : {"Database name:", "Host name:", "Port:"})
        XtCreateManagedWidget(label, xmLabelWidgetClass, rc, nullptr, 0);
    // The settings have no fixed capacity, so the fields take what the
    // user types; nothing is cut on the way in.
    AppWidgetsPtr->dbfield = XtCreateManagedWidget("database", xmTextFieldWidgetClass, rc, nullptr, 0);
    AppWidgetsPtr->hostfield = XtCreateManagedWidget("host", xmTextFieldWidgetClass, rc, nullptr, 0);
    AppWidgetsPtr->portfield = XtCreateManagedWidget("port", xmTextFieldWidgetClass, rc, nullptr, 0);
    XtAddCallback(connect_dialog, XmNokCallback, ConnectOKCallback, nullptr);
}

KORVU_CALLBACK(ConnectCallback)
{
    if (connect_dialog == nullptr)
        buildConnectDialog();
    XmTextFieldSetString(AppWidgetsPtr->dbfield, XS(dbname.c_str()));
    XmTextFieldSetString(AppWidgetsPtr->hostfield, XS(host.c_str()));
    XmTextFieldSetString(AppWidgetsPtr->portfield, XS(port.c_str()));
    XtManageChild(connect_dialog);
}

static std::string trimmedFieldText(Widget field)
{
    XtString text(XmTextFieldGetString(field));
    return doubleTrim(text.get());
}

KORVU_CALLBACK(ConnectOKCallback)
{
    dbname = trimmedFieldText(AppWidgetsPtr->dbfield);
    host = trimmedFieldText(AppWidgetsPtr->hostfield);
    port = trimmedFieldText(AppWidgetsPtr->portfield);
    if (!dbname.empty() && !host.empty() && !port.empty())
        DB_Connect();
    else
        ErrorMsg("Connect", "Make sure all fields are filled!");
}

KORVU_CALLBACK(ExecSQLCallback)
{
    DB_SubmitQy();
}

// ---- Buffers ----

KORVU_CALLBACK(NewCallback)
{
    if (LLIST_Node* buffer = DB_OpenScratchBuffer())
        buffer_curr = DB_SetBuffer(buffer);
}

KORVU_CALLBACK(CascadeCallback)
{
    // The entries are made anew for every opening, so entry i always
    // stands for the buffer at position i + 1.
    static std::vector<Widget> btn;
    for (Widget entry : btn)
        XtUnrealizeWidget(entry);
    for (Widget entry : btn)
        XtDestroyWidget(entry);
    btn.clear();
    int list_cnt = LLIST_Count();
    for (int i = 0; i < list_cnt; ++i) {
        const LLIST_Node* buffer = LLIST_Get(i + 1);
        char name[12];
        Widget entry = XtVaCreateManagedWidget(itoa(i, name), xmPushButtonWidgetClass, AppWidgetsPtr->buffermenu,
                                               XtVaTypedArg, XmNlabelString, XmRString, buffer->name.c_str(),
                                               static_cast<int>(buffer->name.size() + 1), nullptr);
        XtAddCallback(entry, XmNactivateCallback, BufferCallback, nullptr);
        btn.push_back(entry);
    }
}

void BufferCallback(Widget widget, void*, void*)
{
    int position = atoi(XtName(widget)) + 1;
    buffer_curr = DB_SetBuffer(LLIST_Get(position));
}

KORVU_CALLBACK(TextModifiedCallback)
{
    buffer_curr->modified = 1;
}

KORVU_CALLBACK(DeleteBufferCallback)
{
    static Widget del_dialog = nullptr;
    if (buffer_curr->modified != 1) {
        DB_DeleteBuffer(buffer_curr);
        return;
    }
    if (del_dialog == nullptr) {
        del_dialog = XmCreateQuestionDialog(AppWidgetsPtr->mainwin, XS("deldialog"), nullptr, 0);
        unmanageChild(del_dialog, XmDIALOG_HELP_BUTTON);
        setDialogStyleAndTitle(del_dialog, "Delete Buffer");
        SetStringResource(del_dialog, XmNmessageString, "Buffer has been modified,\ndelete without saving changes?");
        XtAddCallback(del_dialog, XmNokCallback, DeleteBufferOKCallback, nullptr);
    }
    XtManageChild(del_dialog);
}

KORVU_CALLBACK(DeleteBufferOKCallback)
{
    DB_DeleteBuffer(buffer_curr);
}

// ---- SQL files ----

static Widget open_dialog = nullptr;
static Widget save_dialog = nullptr;

static Widget createFileDialog(const char* name, const char* title, XtCallbackProc ok, XtCallbackProc cancel)
{
    Widget dialog = XmCreateFileSelectionDialog(AppWidgetsPtr->mainwin, XS(name), nullptr, 0);
    setDialogStyleAndTitle(dialog, title);
    XtAddCallback(dialog, XmNokCallback, ok, nullptr);
    XtAddCallback(dialog, XmNcancelCallback, cancel, nullptr);
    return dialog;
}

// The path as the dialog delivers it, whole; empty when the selection
// field was emptied.
static std::string chosenPath(void* call_data)
{
    auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call_data);
    char* text = nullptr;
    if (cbs == nullptr || cbs->value == nullptr || !XmStringGetLtoR(cbs->value, XmFONTLIST_DEFAULT_TAG, &text))
        return "";
    XtString owner(text);
    return owner ? owner.get() : "";
}

KORVU_CALLBACK(OpenCallback)
{
    if (open_dialog == nullptr)
        open_dialog = createFileDialog("OpenFileDialog", "Open", OpenOKCallback, OpenCancelCallback);
    XtManageChild(open_dialog);
}

void OpenOKCallback(Widget widget, void*, void* call_data)
{
    std::string path = chosenPath(call_data);
    XtUnmanageChild(widget);
    if (!path.empty())
        DB_OpenFile(path.c_str());
}

void OpenCancelCallback(Widget widget, void*, void*)
{
    XtUnmanageChild(widget);
}

KORVU_CALLBACK(SaveCallback)
{
    if (buffer_curr->name == "scratch")
        SaveAsCallback(nullptr, nullptr, nullptr);
    else
        DB_SaveFile(buffer_curr);
}

KORVU_CALLBACK(SaveAsCallback)
{
    if (save_dialog == nullptr)
        save_dialog = createFileDialog("SaveFileDialog", "Save As", SaveAsOKCallback, SaveAsCancelCallback);
    XtManageChild(save_dialog);
}

void SaveAsOKCallback(Widget widget, void*, void* call_data)
{
    std::string path = chosenPath(call_data);
    XtUnmanageChild(widget);
    if (path.empty())
        return;
    std::string previous = buffer_curr->name;
    buffer_curr->name = path;
    if (!DB_SaveFile(buffer_curr))
        buffer_curr->name = previous;
}

void SaveAsCancelCallback(Widget widget, void*, void*)
{
    XtUnmanageChild(widget);
}

// ---- Edit menu ----

// The clipboard calls take the time of the event that chose the entry.
static Time eventTime(Widget widget)
{
    return XtLastTimestampProcessed(XtDisplay(widget));
}

void CutCallback(Widget widget, void*, void*)
{
    XmTextCut(AppWidgetsPtr->sqlwindow, eventTime(widget));
}

void CopyCallback(Widget widget, void*, void*)
{
    for (Widget pane : {AppWidgetsPtr->sqlwindow, AppWidgetsPtr->resultwindow}) {
        XtString selection(XmTextGetSelection(pane));
        if (selection) {
            XmTextCopy(pane, eventTime(widget));
            return;
        }
    }
}

KORVU_CALLBACK(PasteCallback)
{
    XmTextPaste(AppWidgetsPtr->sqlwindow);
}

KORVU_CALLBACK(ClearResultCallback)
{
    XmTextSetString(AppWidgetsPtr->resultwindow, nullptr);
}

// ---- Options ----

KORVU_CALLBACK(SaveOptCallback)
{
    TAVIN_SaveOptions();
}

// The separator toggles in the order that decides when more than one is set.
static Widget separatorToggle(int id)
{
    Widget toggles[] = {AppWidgetsPtr->sepnone, AppWidgetsPtr->septab, AppWidgetsPtr->sepspace,
                        AppWidgetsPtr->sepcomma};
    return toggles[id];
}

int GetColSeparatorId()
{
    for (int id = 0; id < 4; ++id)
        if (XmToggleButtonGetState(separatorToggle(id)))
            return id;
    return 0;
}

int GetColSeparator()
{
    static const int characters[] = {0, '\t', ' ', ','};
    return characters[GetColSeparatorId()];
}

void SetColSeparator(int id)
{
    if (id >= 0 && id < 4)
        XmToggleButtonSetState(separatorToggle(id), True, True);
}

// ---- Not built yet: print, spool and column-width dialogs, the about
// box. ----

KORVU_CALLBACK(PrintCallback) {}
KORVU_CALLBACK(SpoolCallback) {}
KORVU_CALLBACK(ColWidthCallback) {}
KORVU_CALLBACK(AboutCallback) {}
