#include "callback.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Label.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/TextInP.h>
#include <Xm/TextP.h>
#include <Xm/ToggleB.h>
#include <Xm/TransferP.h>

#include "db.h"
#include "image.h"
#include "llist.h"
#include "tavin.h"
#include "util.h"

#include "images/about.xpm"

static Widget error_dialog = nullptr;
static Widget connect_dialog = nullptr;
static Widget spool_dialog = nullptr;
static Widget colwidth_dialog = nullptr;
static Widget print_dialog = nullptr;
static Widget about_dialog = nullptr;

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

// A question built on first use: its message, and OK running `ok`.
static Widget buildQuestion(const char* name, const char* title, const char* message, XtCallbackProc ok)
{
    Widget dialog = XmCreateQuestionDialog(AppWidgetsPtr->mainwin, XS(name), nullptr, 0);
    unmanageChild(dialog, XmDIALOG_HELP_BUTTON);
    setDialogStyleAndTitle(dialog, title);
    SetStringResource(dialog, XmNmessageString, message);
    AddCallback(dialog, XmNokCallback, ok);
    return dialog;
}

// ---- Error dialog ----

namespace {

const char* const kCut = "...";

// The room that an error dialog's message may take, so that the whole
// dialog fits on the screen and its OK button can be reached, and the widths
// of texts in the message's font.
class MessageRoom {
public:
    explicit MessageRoom(Widget dialog)
    {
        XtVaGetValues(XmMessageBoxGetChild(dialog, XmDIALOG_MESSAGE_LABEL), XmNrenderTable, &fonts_, nullptr);
        Screen* screen = XtScreen(dialog);
        width_ = WidthOfScreen(screen) * 3 / 4;
        CompoundString line(XmStringCreateLocalized(XS("0")));
        int lineHeight = std::max<int>(XmStringHeight(fonts_, line.get()), 1);
        lines_ = std::max(HeightOfScreen(screen) * 3 / 4 / lineHeight, 3);
    }

    bool fits(const std::string& line) const
    {
        CompoundString text(XmStringCreateLocalized(XS(line.c_str())));
        return XmStringWidth(fonts_, text.get()) <= width_;
    }
    size_t lines() const { return static_cast<size_t>(lines_); }
    // No character is narrower than a pixel, but for those of no width.
    size_t mostCharacters() const { return static_cast<size_t>(width_); }

private:
    XmRenderTable fonts_ = nullptr;
    int width_;
    int lines_;
};

// The bytes of the character that `rest` starts with, in the locale's
// encoding; a byte that starts no character counts as one.
size_t characterLength(std::string_view rest, std::mbstate_t& state)
{
    size_t bytes = mbrtowc(nullptr, rest.data(), rest.size(), &state);
    if (bytes == 0 || bytes > rest.size()) {
        state = {};
        return 1;
    }
    return bytes;
}

// Where the characters of a line start, and its end.
std::vector<size_t> characterStarts(std::string_view line)
{
    std::vector<size_t> starts;
    std::mbstate_t state{};
    for (size_t at = 0; at < line.size(); at += characterLength(line.substr(at), state))
        starts.push_back(at);
    starts.push_back(line.size());
    return starts;
}

// The first `characters` characters of a text, as a text field counts them.
std::string_view leadingCharacters(std::string_view text, size_t characters)
{
    std::mbstate_t state{};
    size_t at = 0;
    for (; characters > 0 && at < text.size(); --characters)
        at += characterLength(text.substr(at), state);
    return text.substr(0, at);
}

// A line too wide for the screen keeps as much of its start and its end as
// fits around "...".
std::string shownLine(std::string_view line, const MessageRoom& room)
{
    std::string whole(line);
    if (room.fits(whole))
        return whole;
    const std::vector<size_t> starts = characterStarts(line);
    const size_t characters = starts.size() - 1;
    auto keeping = [&](size_t kept) {
        return whole.substr(0, starts[kept]) + kCut + whole.substr(starts[characters - kept]);
    };
    size_t low = 0, high = std::min(characters / 2, room.mostCharacters());
    while (low < high) {
        size_t kept = (low + high + 1) / 2;
        if (room.fits(keeping(kept)))
            low = kept;
        else
            high = kept - 1;
    }
    return keeping(low);
}

// The message as the dialog shows it: lines too wide are shortened, and of
// too many lines the first and the last are kept.
std::string shownMessage(std::string_view message, const MessageRoom& room)
{
    std::vector<std::string> lines;
    for (size_t at = 0;; ++at) {
        size_t end = std::min(message.find('\n', at), message.size());
        lines.push_back(shownLine(message.substr(at, end - at), room));
        at = end;
        if (at == message.size())
            break;
    }
    if (lines.size() > room.lines()) {
        const size_t head = room.lines() / 2, tail = room.lines() - head - 1;
        lines.erase(lines.begin() + head, lines.end() - tail);
        lines.insert(lines.begin() + head, kCut);
    }
    std::string shown = lines.front();
    for (size_t i = 1; i < lines.size(); ++i)
        shown += "\n" + lines[i];
    return shown;
}

}  // namespace

void ErrorMsg(const char* title, const char* message)
{
    if (error_dialog == nullptr) {
        error_dialog = XmCreateErrorDialog(AppWidgetsPtr->mainwin, XS("errordialog"), nullptr, 0);
        unmanageChild(error_dialog, XmDIALOG_HELP_BUTTON);
        unmanageChild(error_dialog, XmDIALOG_CANCEL_BUTTON);
    }
    setDialogStyleAndTitle(error_dialog, title);
    // The message is shortened for the screen only; the values it names stay whole.
    SetStringResource(error_dialog, XmNmessageString, shownMessage(message, MessageRoom(error_dialog)).c_str());
    XtManageChild(error_dialog);
}

// ---- The guard around every callback ----

namespace {

// The procedure travels as the client data of the one registered guard.
XtPointer procedureData(CallbackProc callback)
{
    return reinterpret_cast<XtPointer>(callback);
}

// What went wrong is shown; the action is over, the program and its
// buffers stay. Showing it may fail in turn when memory is short.
void reportFailure(const char* message) noexcept
{
    try {
        ErrorMsg("Error", message);
    } catch (...) {
    }
}

// A library's own text (what() of its exceptions) means nothing to the
// user: the program says what happened in its own words. Nothing may
// unwind into the toolkit's C frames, whatever was thrown.
void runGuarded(Widget widget, XtPointer procedure, XtPointer call_data)
{
    const char* const noMemory = "Not enough memory to finish the action.";
    try {
        reinterpret_cast<CallbackProc>(procedure)(widget, nullptr, call_data);
    } catch (const std::bad_alloc&) {
        reportFailure(noMemory);
    } catch (const std::length_error&) {  // a size beyond what memory can hold
        reportFailure(noMemory);
    } catch (...) {
        reportFailure("The action could not be finished.");
    }
}

}  // namespace

void AddCallback(Widget widget, const char* list, CallbackProc callback)
{
    XtAddCallback(widget, list, runGuarded, procedureData(callback));
}

void AddProtocolCallback(Widget shell, Atom property, Atom protocol, CallbackProc callback)
{
    XmAddProtocolCallback(shell, property, protocol, runGuarded, procedureData(callback));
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
    if (close_dialog == nullptr)
        close_dialog = buildQuestion("closedialog", "Quit", "Unsaved modified buffers exist.\nContinue without saving?",
                                     ReallyQuitCallback);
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

// ---- The small dialogs: a label and a text field for each setting ----

namespace {

struct FieldRow {
    const char* label;            // the label's name, which it shows
    const char* field;            // the text field's name
    Widget AppWidgetsRec::*slot;  // where the field is kept
    std::string* text;            // the text setting it shows and sets, or
    int* number;                  // the number setting, as decimal text
    // The characters the field takes. A field drawn with many more than it
    // shows makes the X server refuse the drawing, which ends the program.
    int maxLength;
};

struct SmallDialog {
    Widget* handle;
    const char* name;
    const char* title;
    std::vector<FieldRow> rows;
    XtCallbackProc ok;
};

const SmallDialog kConnectDialog = {&connect_dialog,
                                    "connectdialog",
                                    "Connect",
                                    {{"Database name:", "database", &AppWidgetsRec::dbfield, &dbname, nullptr, 255},
                                     {"Host name:", "host", &AppWidgetsRec::hostfield, &host, nullptr, 255},
                                     {"Port:", "port", &AppWidgetsRec::portfield, &port, nullptr, 10}},
                                    ConnectOKCallback};

const SmallDialog kSpoolDialog = {
    &spool_dialog,
    "spooldialog",
    "Spool",
    {{"Enter spool filename:", "spoolfile", &AppWidgetsRec::spoolfile, &spool_file, nullptr, 2048}},
    SpoolOKCallback};

// Five characters hold every width from -9999 to 99999.
const SmallDialog kColWidthDialog = {
    &colwidth_dialog,
    "colwidthdialog",
    "Column Width",
    {{"Enter column width:", "colwidth", &AppWidgetsRec::colwidth, nullptr, &col_width, 5}},
    ColWidthOKCallback};

const SmallDialog kPrintDialog = {
    &print_dialog,
    "printdialog",
    "Print",
    {{"Enter target printer:", "printer", &AppWidgetsRec::printerfield, &printer, nullptr, 255}},
    PrintOKCallback};

void buildSmallDialog(const SmallDialog& d)
{
    Widget dialog = XmCreateMessageDialog(AppWidgetsPtr->mainwin, XS(d.name), nullptr, 0);
    unmanageChild(dialog, XmDIALOG_HELP_BUTTON);
    unmanageChild(dialog, XmDIALOG_SYMBOL_LABEL);
    unmanageChild(dialog, XmDIALOG_MESSAGE_LABEL);
    setDialogStyleAndTitle(dialog, d.title);
    // Vertical column packing in two columns puts the labels in the first
    // column and the fields in the second, each beside its label.
    Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, dialog, XmNnumColumns, 2, XmNpacking,
                                        XmPACK_COLUMN, XmNorientation, XmVERTICAL, nullptr);
    for (const FieldRow& row : d.rows)
        XtCreateManagedWidget(row.label, xmLabelWidgetClass, rc, nullptr, 0);
    for (const FieldRow& row : d.rows)
        AppWidgetsPtr->*row.slot =
            XtVaCreateManagedWidget(row.field, xmTextFieldWidgetClass, rc, XmNmaxLength, row.maxLength, nullptr);
    // Keys typed once the dialog is up go into its first field, not to OK.
    // The toolkit starts the focus in a tab group, the row-column, at its
    // first field; naming the field itself here has no effect.
    XtVaSetValues(dialog, XmNinitialFocus, rc, nullptr);
    AddCallback(dialog, XmNokCallback, d.ok);
    *d.handle = dialog;
}

// What the field shows of its setting. Setting a field's text ignores its
// maxLength: a longer setting (from the options file or the command line)
// is cut to it here.
std::string shownSetting(const FieldRow& row)
{
    char number[12];
    std::string_view value = row.text != nullptr ? std::string_view(*row.text) : itoa(*row.number, number);
    return std::string(leadingCharacters(value, row.maxLength));
}

// Builds the dialog on first use and shows it with the current settings,
// replacing whatever the user left in its fields.
void openSmallDialog(const SmallDialog& d)
{
    if (*d.handle == nullptr)
        buildSmallDialog(d);
    for (const FieldRow& row : d.rows)
        XmTextFieldSetString(AppWidgetsPtr->*row.slot, XS(shownSetting(row).c_str()));
    XtManageChild(*d.handle);
}

// Stores every field the user changed, trimmed, into its setting. A field
// that still shows what the dialog put there leaves its setting whole, so
// a setting longer than its field is not cut by an OK without an edit.
void storeSmallDialog(const SmallDialog& d)
{
    for (const FieldRow& row : d.rows) {
        XtString raw(XmTextFieldGetString(AppWidgetsPtr->*row.slot));
        if (raw.get() == shownSetting(row))
            continue;
        std::string text = doubleTrim(raw.get());
        if (row.text != nullptr)
            *row.text = text;
        else
            *row.number = atoi(text.c_str());
    }
}

}  // namespace

KORVU_CALLBACK(ConnectCallback)
{
    openSmallDialog(kConnectDialog);
}

KORVU_CALLBACK(ConnectOKCallback)
{
    storeSmallDialog(kConnectDialog);
    if (!dbname.empty() && !host.empty() && !port.empty())
        DB_Connect();
    else
        ErrorMsg("Connect", "Make sure all fields are filled!");
}

KORVU_CALLBACK(SpoolCallback)
{
    openSmallDialog(kSpoolDialog);
}

KORVU_CALLBACK(SpoolOKCallback)
{
    storeSmallDialog(kSpoolDialog);
}

KORVU_CALLBACK(ColWidthCallback)
{
    openSmallDialog(kColWidthDialog);
}

KORVU_CALLBACK(ColWidthOKCallback)
{
    storeSmallDialog(kColWidthDialog);
}

KORVU_CALLBACK(PrintCallback)
{
    openSmallDialog(kPrintDialog);
}

KORVU_CALLBACK(PrintOKCallback)
{
    storeSmallDialog(kPrintDialog);
    if (printer.empty())
        ErrorMsg("Print", "You must specify a printer!");
    else
        DB_PrintBuffer(buffer_curr, printer.c_str());
}

KORVU_CALLBACK(ExecSQLCallback)
{
    // What goes wrong while statements run is told in the result pane.
    // Only a lack of memory for the text or its statements throws here.
    try {
        DB_SubmitQy();
    } catch (const std::exception&) {
        DB_WriteToResult("Not enough memory to run the statements.\n", 0, nullptr);
    }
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
        AddCallback(entry, XmNactivateCallback, BufferCallback);
        btn.push_back(entry);
    }
}

void BufferCallback(Widget widget, void*, void*)
{
    int position = atoi(XtName(widget)) + 1;
    if (LLIST_Node* buffer = LLIST_Get(position))
        buffer_curr = DB_SetBuffer(buffer);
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
    if (del_dialog == nullptr)
        del_dialog = buildQuestion("deldialog", "Delete Buffer",
                                   "Buffer has been modified,\ndelete without saving changes?", DeleteBufferOKCallback);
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
    AddCallback(dialog, XmNokCallback, ok);
    AddCallback(dialog, XmNcancelCallback, cancel);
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

namespace {

// A buffer named anew for a save keeps the name only once the save under it
// went through: on every other way out, unwinding too, its name comes back.
class NameForSave {
public:
    NameForSave(LLIST_Node* buffer, std::string name) : buffer_(buffer), previous_(std::move(buffer->name))
    {
        buffer_->name = std::move(name);
    }
    ~NameForSave()
    {
        if (!kept_)
            buffer_->name = std::move(previous_);
    }
    NameForSave(const NameForSave&) = delete;
    NameForSave& operator=(const NameForSave&) = delete;
    void keep() { kept_ = true; }

private:
    LLIST_Node* buffer_;
    std::string previous_;
    bool kept_ = false;
};

}  // namespace

void SaveAsOKCallback(Widget widget, void*, void* call_data)
{
    std::string path = chosenPath(call_data);
    XtUnmanageChild(widget);
    if (path.empty())
        return;
    NameForSave name(buffer_curr, std::move(path));
    if (DB_SaveFile(buffer_curr))
        name.keep();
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

namespace {

// The pane whose copy to the clipboard Cut or Copy has checked whole. The
// toolkit converts the selection to each of the clipboard's targets in turn
// and keeps memory from one conversion for the next: checked one by one,
// each as if it were the first, the later ones would be refused after the
// clipboard was emptied, and a cut would still take the text.
Widget checkedCopy = nullptr;

// Marks the pane's copy as checked while it lasts.
class CheckedCopy {
public:
    explicit CheckedCopy(Widget pane) { checkedCopy = pane; }
    ~CheckedCopy() { checkedCopy = nullptr; }
    CheckedCopy(const CheckedCopy&) = delete;
    CheckedCopy& operator=(const CheckedCopy&) = delete;
};

// The toolkit empties the clipboard before it converts the selection for it,
// through memory of its own: the memory for the whole copy is checked first.
void copyToClipboard(Widget pane, Time time, Boolean (*copy)(Widget, Time))
{
    CheckTextWidgetCanGive(SelectedCharacters(pane), Giving::AsSelection);
    const CheckedCopy checked(pane);
    copy(pane, time);
}

}  // namespace

void CutCallback(Widget widget, void*, void*)
{
    copyToClipboard(AppWidgetsPtr->sqlwindow, eventTime(widget), XmTextCut);
}

void CopyCallback(Widget widget, void*, void*)
{
    for (Widget pane : {AppWidgetsPtr->sqlwindow, AppWidgetsPtr->resultwindow}) {
        if (SelectedCharacters(pane) > 0) {
            copyToClipboard(pane, eventTime(widget), XmTextCopy);
            return;
        }
    }
}

// ---- Selections a pane hands over ----

namespace {

// The targets a pane converts its text to; the others (TARGETS, DELETE,
// _MOTIF_LOSE_SELECTION, ...) carry none of it.
bool convertsText(Widget pane, Atom target)
{
    for (const char* name : {"STRING", "TEXT", "COMPOUND_TEXT", "UTF8_STRING"})
        if (target == XInternAtom(XtDisplay(pane), name, False))
            return true;
    return target == XmeGetEncodingAtom(pane);
}

// A pane converts its secondary selection for SECONDARY (a quick copy),
// else its primary one.
long convertedCharacters(Widget pane, Atom selection)
{
    if (selection != XA_SECONDARY)
        return SelectedCharacters(pane);
    const InputData input = reinterpret_cast<XmTextWidget>(pane)->text.input->data;
    return input->hasSel2 ? input->sel2Right - input->sel2Left : 0;
}

bool forClipboard(Widget pane, const XmConvertCallbackStruct& convert)
{
    return convert.selection == XInternAtom(XtDisplay(pane), "CLIPBOARD", False);
}

// The clipboard is converted only as the user copies or cuts; a paste or a
// drop into a pane asks from a window of this program.
bool askedHere(Widget pane, const XmConvertCallbackStruct& convert)
{
    Display* display = XtDisplay(pane);
    if (forClipboard(pane, convert))
        return true;
    const XEvent* event = convert.event;
    return event != nullptr && event->type == SelectionRequest &&
           XtWindowToWidget(display, event->xselectionrequest.requestor) != nullptr;
}

}  // namespace

// The toolkit converts a pane's selection for the clipboard, other programs
// and drops through memory of its own, and ends the program where it cannot
// have it: such a conversion is refused, unless Cut or Copy checked it with
// the whole copy. Another program just gets nothing; the user's own copy,
// paste or drop gets the memory message.
void ConvertSelectionCallback(Widget pane, void*, void* call_data)
{
    auto& convert = *static_cast<XmConvertCallbackStruct*>(call_data);
    if (!convertsText(pane, convert.target) || (pane == checkedCopy && forClipboard(pane, convert)))
        return;
    const long characters = convertedCharacters(pane, convert.selection);
    if (characters == 0 || TextWidgetCanGive(characters, Giving::AsSelection))
        return;
    convert.status = XmCONVERT_REFUSE;
    if (askedHere(pane, convert))
        throw std::bad_alloc();  // for the guard's memory message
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

// ---- About ----

static const char about_text[] =
    "KORVU\nv1.0.0\n\n"
    "A graphical SQL front end:\n"
    "type statements, run them,\n"
    "and read the answers as text tables.\n\n"
    "Korvu is free software.";

KORVU_CALLBACK(AboutCallback)
{
    if (about_dialog == nullptr) {
        about_dialog = XmCreateMessageDialog(AppWidgetsPtr->mainwin, XS("aboutdialog"), nullptr, 0);
        unmanageChild(about_dialog, XmDIALOG_HELP_BUTTON);
        unmanageChild(about_dialog, XmDIALOG_CANCEL_BUTTON);
        unmanageChild(about_dialog, XmDIALOG_SYMBOL_LABEL);
        unmanageChild(about_dialog, XmDIALOG_MESSAGE_LABEL);
        setDialogStyleAndTitle(about_dialog, "About");
        // Not aligned by the row-column, which would set its labels' text
        // flush left: the about lines are centred.
        Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, about_dialog, XmNnumColumns, 2,
                                            XmNpacking, XmPACK_TIGHT, XmNorientation, XmHORIZONTAL, XmNisAligned,
                                            False, nullptr);
        Widget picture = XtVaCreateManagedWidget("", xmLabelWidgetClass, rc, XmNmarginWidth, 15, XmNmarginHeight,
                                                 20, XmNalignment, XmALIGNMENT_CENTER, nullptr);
        InstallLabeledPixmap(picture, about_xpm);
        XtVaCreateManagedWidget("info", xmLabelWidgetClass, rc, XtVaTypedArg, XmNlabelString, XmRString,
                                about_text, static_cast<int>(sizeof about_text), XmNalignment,
                                XmALIGNMENT_CENTER, nullptr);
    }
    XtManageChild(about_dialog);
}
