#include "tavin.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MainW.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/XmP.h>

#include "callback.h"
#include "db.h"
#include "image.h"
#include "llist.h"
#include "menu.h"
#include "util.h"

#include "images/connect.xpm"
#include "images/execute.xpm"
#include "images/icon.xpm"
#include "images/new.xpm"
#include "images/open.xpm"
#include "images/print.xpm"
#include "images/save.xpm"
#include "images/spool.xpm"

static AppWidgetsRec AppWidgets;
AppWidgetsRec* const AppWidgetsPtr = &AppWidgets;

std::string dbname;
std::string host;
std::string port;
std::string printer;
std::string spool_file;
int col_width = 0;

// ---- Options file ----

namespace {

std::string optionsPath()
{
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.korvu";
}

// One text line, without the space characters at its ends: a value may
// hold blanks (a print command with its options, a path), and an empty line
// is an empty value, not a reason to take the next line's.
bool readText(FILE* file, std::string& text)
{
    std::string line;
    int c;
    while ((c = getc(file)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (c == EOF && line.empty())
        return false;
    text = doubleTrim(line);
    return true;
}

// One decimal integer, as "%d" reads it; out-of-range values are clamped.
bool readInt(FILE* file, int& value)
{
    int c;
    while ((c = getc(file)) != EOF && isSpaceC(c)) {
    }
    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = getc(file);
    if (!isdigit(c)) {
        ungetc(c, file);
        return false;
    }
    long long magnitude = 0;
    for (; isdigit(c); c = getc(file))
        magnitude = std::min(magnitude * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    ungetc(c, file);
    long long signedValue = negative ? -magnitude : std::min(magnitude, static_cast<long long>(INT_MAX));
    value = static_cast<int>(signedValue);
    return true;
}

// The ten lines of the options file, in file order: what each holds, and
// its value when there is no file. The toggles then keep their start state.
struct OptionLine {
    enum Kind { Text, Width, Separator, Toggle } kind;
    std::string* text = nullptr;
    const char* textDefault = nullptr;
    Widget AppWidgetsRec::*toggle = nullptr;
};

const OptionLine kOptionLines[] = {
    {OptionLine::Text, &dbname, "postgres"},
    {OptionLine::Text, &host, "localhost"},
    {OptionLine::Text, &port, "5432"},
    {OptionLine::Text, &printer, "lpr"},
    {OptionLine::Text, &spool_file, "/tmp/spool.txt"},
    {OptionLine::Width},
    {OptionLine::Separator},
    {OptionLine::Toggle, nullptr, nullptr, &AppWidgetsRec::spoolresults},
    {OptionLine::Toggle, nullptr, nullptr, &AppWidgetsRec::colheadings},
    {OptionLine::Toggle, nullptr, nullptr, &AppWidgetsRec::echoqy},
};
constexpr int kDefaultWidth = 12;
constexpr int kDefaultSeparator = 0;

void setDefault(const OptionLine& line)
{
    switch (line.kind) {
    case OptionLine::Text:
        *line.text = line.textDefault;
        break;
    case OptionLine::Width:
        col_width = kDefaultWidth;
        break;
    case OptionLine::Separator:
        SetColSeparator(kDefaultSeparator);
        break;
    case OptionLine::Toggle:
        break;
    }
}

// A line that does not convert leaves its setting as it stands.
void readLine(const OptionLine& line, FILE* file)
{
    int value;
    switch (line.kind) {
    case OptionLine::Text:
        readText(file, *line.text);
        break;
    case OptionLine::Width:
        // No wider than the column-width field can hold: a width of billions
        // would take all memory for one table.
        if (readInt(file, value))
            col_width = std::clamp(value, kMinColWidth, kMaxColWidth);
        break;
    case OptionLine::Separator:
        if (readInt(file, value))
            SetColSeparator(value);
        break;
    case OptionLine::Toggle:
        if (readInt(file, value))  // the state as the toolkit takes it: set for 1 only
            XmToggleButtonSetState(AppWidgetsPtr->*line.toggle, static_cast<Boolean>(value), True);
        break;
    }
}

void writeLine(const OptionLine& line, std::string& out)
{
    switch (line.kind) {
    case OptionLine::Text:
        out += *line.text;
        break;
    case OptionLine::Width:
        out += std::to_string(col_width);
        break;
    case OptionLine::Separator:
        out += std::to_string(GetColSeparatorId());
        break;
    case OptionLine::Toggle:
        out += XmToggleButtonGetState(AppWidgetsPtr->*line.toggle) ? "1" : "0";
        break;
    }
    out += '\n';
}

// The ten lines, as a save writes them.
std::string optionsText()
{
    std::string text;
    for (const OptionLine& line : kOptionLines)
        writeLine(line, text);
    return text;
}

void optionsError(const char* what, const std::string& path, const std::string& why = "")
{
    ErrorMsg("Save Options", (std::string("Error ") + what + " options file:\n" + path + why).c_str());
}

}  // namespace

int TAVIN_GetOptions()
{
    std::string path = optionsPath();
    File file(fopen(path.c_str(), "r"));
    if (!file) {
        for (const OptionLine& line : kOptionLines)
            setDefault(line);
        return 0;
    }
    for (const OptionLine& line : kOptionLines)
        readLine(line, file.get());
    if (!closeFile(file)) {
        optionsError("closing", path);
        return 0;
    }
    return 1;
}

int TAVIN_SaveOptions()
{
    const std::string path = optionsPath();
    // Saved as SQL files are: a save that fails leaves the old file whole.
    const Saved saved = DB_WriteFile(path, optionsText());
    if (saved.result == Saved::OpenFailed) {
        optionsError("opening", path);
        return 0;
    }
    if (saved.result == Saved::WriteFailed) {
        optionsError("closing", path, "\n" + DB_WriteFailure(saved));
        return 0;
    }
    SetStringResource(AppWidgetsPtr->message, XmNlabelString, ("Saved file: " + path).c_str());
    return 1;
}

// ---- Command line ----

int TAVIN_GetCmdLineArg(int argc, char** argv)
{
    int connectAtStart = 0;
    int option;
    while ((option = getopt(argc, argv, "D:H:P:h")) != -1) {
        switch (option) {
        case 'D':
            dbname = optarg;
            connectAtStart = 1;
            break;
        case 'H':
            host = optarg;
            break;
        case 'P':
            port = optarg;
            break;
        case 'h':
            fputs("usage: korvu -D[database name] -H[host] -P[port] -h[help]\n", stdout);
            exit(0);
        default:
            exit(-1);
        }
    }
    return connectAtStart;
}

// ---- Start-up ----

namespace {

struct BarButton {
    Widget AppWidgetsRec::*slot;
    const char* name;
    XpmPicture picture;
    XtCallbackProc callback;
};

void createButtonBar()
{
    AppWidgetsRec* w = AppWidgetsPtr;
    const BarButton buttons[] = {
        {&AppWidgetsRec::btnnew, "btnnew", new_xpm, NewCallback},
        {&AppWidgetsRec::btnopen, "btnopen", open_xpm, OpenCallback},
        {&AppWidgetsRec::btnsave, "btnsave", save_xpm, SaveCallback},
        {&AppWidgetsRec::btnprint, "btnprint", print_xpm, PrintCallback},
        {&AppWidgetsRec::btnexe, "btnexe", execute_xpm, ExecSQLCallback},
        {&AppWidgetsRec::btnspool, "btnspool", spool_xpm, SpoolCallback},
        {&AppWidgetsRec::btnconnect, "btnconnect", connect_xpm, ConnectCallback},
    };
    Widget previous = nullptr;
    for (const BarButton& b : buttons) {
        Widget button;
        if (previous == nullptr)
            button = XtVaCreateManagedWidget(b.name, xmPushButtonWidgetClass, w->btnbar, XmNtopAttachment,
                                             XmATTACH_FORM, XmNtopOffset, 5, XmNbottomAttachment, XmATTACH_NONE,
                                             XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                                             XmNrightAttachment, XmATTACH_NONE, nullptr);
        else
            button = XtVaCreateManagedWidget(
                b.name, xmPushButtonWidgetClass, w->btnbar, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNtopWidget, w->btnnew, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, w->btnnew,
                XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, previous, XmNrightAttachment, XmATTACH_NONE,
                nullptr);
        w->*b.slot = button;
        InstallLabeledPixmap(button, b.picture);
        AddCallback(button, XmNactivateCallback, b.callback);
        previous = button;
    }
}

void createPanes()
{
    AppWidgetsRec* w = AppWidgetsPtr;
    w->pane = XtVaCreateManagedWidget("pane", xmPanedWindowWidgetClass, w->mainwin, XmNsashHeight, 8, nullptr);

    w->sqlwindow = XmCreateScrolledText(w->pane, XS("sqlwindow"), nullptr, 0);
    XtManageChild(w->sqlwindow);
    XtVaSetValues(w->sqlwindow, XmNeditMode, XmMULTI_LINE_EDIT, nullptr);
    AddCallback(w->sqlwindow, XmNmodifyVerifyCallback, TextModifiedCallback);

    w->resultwindow = XmCreateScrolledText(w->pane, XS("resultwindow"), nullptr, 0);
    XtManageChild(w->resultwindow);
    XtVaSetValues(w->resultwindow, XmNautoShowCursorPosition, False, XmNcursorPositionVisible, False,
                  XmNeditMode, XmMULTI_LINE_EDIT, XmNeditable, False, nullptr);
    for (Widget pane : {w->sqlwindow, w->resultwindow})
        AddCallback(pane, XmNconvertCallback, ConvertSelectionCallback);
}

void createMessageLine()
{
    AppWidgetsRec* w = AppWidgetsPtr;
    w->msgframe = XtVaCreateManagedWidget("msgframe", xmFrameWidgetClass, w->mainwin, XmNshadowType,
                                          XmSHADOW_ETCHED_IN, nullptr);
    w->message = XtVaCreateManagedWidget("message", xmLabelWidgetClass, w->msgframe, XmNmarginHeight, 4,
                                         XmNmarginWidth, 4, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
}

// The toolkit takes the home directory's name once, at its first use, and
// copies it into a buffer of this size whenever it looks for a dialog's
// symbol picture: a longer HOME aborts the program at the first message
// dialog. Such a directory is named to the toolkit by a short path to a
// descriptor of it, open for the program's life; everything else, the
// options file included, goes on using HOME.
constexpr size_t kToolkitHomeMax = 1024;

void nameHomeToTheToolkit()
{
    const char* home = getenv("HOME");
    if (home == nullptr || strlen(home) < kToolkitHomeMax)
        return;
    const std::string saved = home;
    int fd = open(home, O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A home that cannot be opened has nothing for the toolkit to find.
    const std::string alias = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : "";
    setenv("HOME", alias.c_str(), 1);
    XmeGetHomeDirName();
    setenv("HOME", saved.c_str(), 1);
}

[[noreturn]] void outOfMemory(bool freeList)
{
    fputs("Error: Out of memory.\n", stdout);
    if (freeList)
        LLIST_Remove();
    exit(-1);
}

}  // namespace

XtAppContext TAVIN_StartUp(int* argc, char** argv)
{
    AppWidgetsRec* w = AppWidgetsPtr;
    XtAppContext app;
    DB_OpenMissingStandardStreams();
    nameHomeToTheToolkit();
    // Text typed, shown and sent is in the user's locale, not the C locale.
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    // The close request may be answered with a question, so the shell must
    // not destroy itself after it.
    w->toplevel = XtVaAppInitialize(&app, "Korvu", nullptr, 0, argc, argv, nullptr, XmNdeleteResponse,
                                    XmDO_NOTHING, nullptr);
    NoteLocale();

    Display* display = XtDisplay(w->toplevel);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    AddProtocolCallback(w->toplevel, protocols, deleteWindow, DeleteWindowCallback);

    w->mainwin = XtCreateManagedWidget("main", xmMainWindowWidgetClass, w->toplevel, nullptr, 0);
    w->btnbar = XtCreateManagedWidget("btnbar", xmFormWidgetClass, w->mainwin, nullptr, 0);
    createButtonBar();
    createPanes();
    w->menubar = CreateMenuBar(w->mainwin);
    createMessageLine();
    XtVaSetValues(w->mainwin, XmNmenuBar, w->menubar, XmNcommandWindow, w->btnbar, XmNworkWindow, w->pane,
                  XmNmessageWindow, w->msgframe, XmNshowSeparator, False, nullptr);
    SetupIcon(w->toplevel, icon_xpm);

    TAVIN_GetOptions();
    if (LLIST_Init() == nullptr)
        outOfMemory(false);
    buffer_curr = DB_OpenScratchBuffer();
    if (buffer_curr == nullptr)
        outOfMemory(true);
    buffer_curr = DB_SetBuffer(buffer_curr);
    XtRealizeWidget(w->toplevel);
    return app;
}

int TAVIN_Main(int argc, char** argv)
{
    XtAppContext app = TAVIN_StartUp(&argc, argv);
    if (TAVIN_GetCmdLineArg(argc, argv))
        DB_Connect();
    XtAppMainLoop(app);
    return 0;
}
