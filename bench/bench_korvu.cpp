// Times one Execute of the real program in-process, or one run of another
// command, and prints a line that bench/run.sh reads:
//   RESULT seconds=S paint=P maxrss_kb=K size=N
//
//   korvu_bench pane  HOST PORT DB SQL
//   korvu_bench spool HOST PORT DB SQL SPOOLPATH
//   korvu_bench run   OUTFILE COMMAND [ARGS...]   (stdout of COMMAND goes to OUTFILE)
//   korvu_bench split HOST PORT DB SQL
//   korvu_bench file-setstring SQLFILE
//   korvu_bench file-open SQLFILE
//   korvu_bench file-getstring SQLFILE
//   korvu_bench file-save SQLFILE SAVEPATH
//   korvu_bench copyout HOST PORT DB SQL OUTFILE   (korvu's stdout goes to OUTFILE)
//   korvu_bench copyin  HOST PORT DB SQL INFILE    (korvu's stdin comes from INFILE)
//   korvu_bench script  HOST PORT DB SQLFILE       (the statements of SQLFILE in one Execute)
//
// split shows where the pane case's time goes: the query itself (server and
// transfer), printing the rows to the pane, and freeing the result.
//
// The file cases: one XmTextSetString of the file's text into the edit pane,
// against opening the file (DB_OpenFile, which shows it there too), both
// with the drawing afterwards; one XmTextGetString of the opened buffer,
// against saving it to SAVEPATH (DB_SaveFile), each in a process of its own.
//
// Each case runs in a process of its own, so maxrss is that case's peak. The
// copy modes also print base_kb, the peak before Execute, so that growth
// with the data shows.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <X11/Intrinsic.h>
#include <Xm/Label.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include "callback.h"
#include "db.h"
#include "llist.h"
#include "tavin.h"
#include "util.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long maxRssKb(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

[[noreturn]] void fail(const std::string& why)
{
    fprintf(stderr, "korvu_bench: %s\n", why.c_str());
    exit(1);
}

int usage()
{
    fputs("usage: korvu_bench pane HOST PORT DB SQL\n"
          "       korvu_bench spool HOST PORT DB SQL SPOOLPATH\n"
          "       korvu_bench run OUTFILE COMMAND [ARGS...]\n"
          "       korvu_bench split HOST PORT DB SQL\n"
          "       korvu_bench file-setstring SQLFILE\n"
          "       korvu_bench file-open SQLFILE\n"
          "       korvu_bench file-getstring SQLFILE\n"
          "       korvu_bench file-save SQLFILE SAVEPATH\n"
          "       korvu_bench copyout HOST PORT DB SQL OUTFILE\n"
          "       korvu_bench copyin HOST PORT DB SQL INFILE\n"
          "       korvu_bench script HOST PORT DB SQLFILE\n",
          stderr);
    return 2;
}

// The other command's time includes its own start-up and connect: that is
// what a user of it waits for.
int runCommand(int argc, char** argv)
{
    const char* outPath = argv[2];
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child < 0)
        fail(std::string("fork: ") + strerror(errno));
    if (child == 0) {
        int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(126);
        close(out);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0)
        fail(std::string("wait4: ") + strerror(errno));
    double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string(argv[3]) + " failed with status " + std::to_string(status));
    (void)argc;
    printf("RESULT seconds=%.3f paint=0 maxrss_kb=%ld size=0\n", seconds, usage.ru_maxrss);
    return 0;
}

std::string labelText(Widget w)
{
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* text = nullptr;
    std::string result;
    if (s != nullptr && XmStringGetLtoR(s, XmFONTLIST_DEFAULT_TAG, &text) && text != nullptr) {
        result = text;
        XtFree(text);
    }
    if (s != nullptr)
        XmStringFree(s);
    return result;
}

bool errorDialogShown()
{
    Widget dialog = XtNameToWidget(AppWidgetsPtr->mainwin, "*errordialog");
    return dialog != nullptr && XtIsManaged(dialog);
}

// Handles what the toolkit queued meanwhile (the pane's drawing among it),
// as the event loop would right after Execute returns.
void drainEvents(XtAppContext app)
{
    Display* display = XtDisplay(AppWidgetsPtr->toplevel);
    Clock::time_point start = Clock::now();
    for (;;) {
        XSync(display, False);
        if (!XtAppPending(app))
            break;
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        if (secondsSince(start) > 120)
            fail("events kept coming after Execute");
    }
}

std::string paneText()
{
    XtString text(XmTextGetString(AppWidgetsPtr->resultwindow));
    return text ? text.get() : "";
}

struct ExecuteTimes {
    double seconds;  // Execute itself
    double paint;    // drawing what it queued, as the event loop would right after
};

ExecuteTimes timedExecute(XtAppContext app)
{
    Clock::time_point start = Clock::now();
    ExecSQLCallback(nullptr, nullptr, nullptr);
    double seconds = secondsSince(start);
    start = Clock::now();
    drainEvents(app);
    return {seconds, secondsSince(start)};
}

// The pieces of one Execute to the pane, with the same settings.
void splitExecute(const char* sql)
{
    std::string statement = std::string(sql) + ";";
    Clock::time_point start = Clock::now();
    PGresult* result = PQexec(db, statement.c_str());
    double query = secondsSince(start);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        fail(std::string("query failed: ") + PQerrorMessage(db));
    start = Clock::now();
    DB_PrintTuples(statement, result, "", 0, 1, 1, col_width, static_cast<char>(GetColSeparator()));
    double print = secondsSince(start);
    start = Clock::now();
    PQclear(result);
    double clear = secondsSince(start);
    printf("SPLIT query=%.3f print=%.3f clear=%.3f maxrss_kb=%ld\n", query, print, clear, maxRssKb(RUSAGE_SELF));
}

// The program up to its realized window, on the defaults.
XtAppContext startKorvu()
{
    // A fresh HOME: the program's defaults, not a developer's options file.
    char home[] = "/tmp/korvu-bench-XXXXXX";
    if (mkdtemp(home) == nullptr)
        fail(std::string("mkdtemp: ") + strerror(errno));
    setenv("HOME", home, 1);
    unsetenv("XAPPLRESDIR");
    unsetenv("XENVIRONMENT");

    static std::string program = "korvu";
    static std::vector<char*> args = {program.data(), nullptr};
    static int args_count = 1;
    XtAppContext app = TAVIN_StartUp(&args_count, args.data());
    // The options are read at start-up only.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    drainEvents(app);
    return app;
}

// The program as it starts with its defaults, connected to the database.
XtAppContext startConnected(const char* server, const char* serverPort, const char* database)
{
    XtAppContext app = startKorvu();
    host = server;
    port = serverPort;
    dbname = database;
    if (!DB_Connect())
        fail("could not connect to database '" + dbname + "' at " + host + ":" + port);
    return app;
}

int runKorvu(int argc, char** argv)
{
    const std::string mode = argv[1];
    const bool spool = mode == "spool";
    if ((spool && argc != 7) || (!spool && argc != 6))
        return usage();
    const std::string spoolPath = spool ? argv[6] : "";

    XtAppContext app = startConnected(argv[2], argv[3], argv[4]);
    if (spool) {
        XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, False);
        spool_file = spoolPath;
        unlink(spoolPath.c_str());
    }
    if (mode == "split") {
        splitExecute(argv[5]);
        fflush(stdout);
        _exit(0);
    }
    XmTextSetString(AppWidgetsPtr->sqlwindow, XS(argv[5]));
    drainEvents(app);

    const auto [seconds, paint] = timedExecute(app);
    long rss = maxRssKb(RUSAGE_SELF);

    if (errorDialogShown())
        fail("Execute showed the error dialog");
    long size = 0;
    std::string pane = paneText();
    if (spool) {
        struct stat st{};
        if (stat(spoolPath.c_str(), &st) != 0 || st.st_size <= 0)
            fail("the spool file is missing or empty: " + spoolPath);
        if (pane != "Query finished.\n")
            fail("the pane says \"" + pane.substr(0, 200) + "\" instead of \"Query finished.\"");
        size = st.st_size;
    } else {
        size = XmTextGetLastPosition(AppWidgetsPtr->resultwindow);
        if (size <= 0)
            fail("the result pane is empty");
        // An error message would go to the pane too: the table must be there.
        if (pane.compare(0, 7, "QUERY: ") != 0 || pane.size() < 2 || pane.compare(pane.size() - 2, 2, "\n\n") != 0)
            fail("the result pane holds no finished table: \"" + pane.substr(0, 200) + "\"");
    }
    printf("RESULT seconds=%.3f paint=%.3f maxrss_kb=%ld size=%ld\n", seconds, paint, rss, size);
    fprintf(stderr, "message line: %s\n", labelText(AppWidgetsPtr->message).c_str());
    fflush(stdout);

    DB_Close();
    // Tearing down a large pane proves nothing: leave at once.
    _exit(0);
}

// ---- SQL files ----

std::string readFile(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        fail(std::string("cannot open ") + path + ": " + strerror(errno));
    std::string text;
    char chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    fclose(file);
    return text;
}

void failOnErrorDialog(const char* what)
{
    if (errorDialogShown()) {
        Widget dialog = XtNameToWidget(AppWidgetsPtr->mainwin, "*errordialog");
        XmString s = nullptr;
        XtVaGetValues(dialog, XmNmessageString, &s, nullptr);
        char* text = nullptr;
        XmStringGetLtoR(s, XmFONTLIST_DEFAULT_TAG, &text);
        fail(std::string(what) + " showed the error dialog: " + (text != nullptr ? text : ""));
    }
}

// Opens the file as the Open dialog's OK would, and checks that it came in.
void openFile(const char* path)
{
    if (!DB_OpenFile(path) || LLIST_Count() != 2 || buffer_curr->name != path)
        fail(std::string("opening ") + path + " failed");
    failOnErrorDialog("opening the file");
}

int runFiles(int argc, char** argv)
{
    const std::string mode = argv[1];
    const bool save = mode == "file-save";
    if ((save && argc != 4) || (!save && argc != 3))
        return usage();
    const char* path = argv[2];
    XtAppContext app = startKorvu();
    if (MB_CUR_MAX == 1)
        fprintf(stderr, "korvu_bench: warning: a single-byte locale; set LANG=C.UTF-8\n");

    Widget edit = AppWidgetsPtr->sqlwindow;
    double seconds = 0, paint = 0;
    long size = 0;
    Clock::time_point start;
    if (mode == "file-setstring") {
        std::string text = readFile(path);
        start = Clock::now();
        XmTextSetString(edit, XS(text.c_str()));
        seconds = secondsSince(start);
        size = XmTextGetLastPosition(edit);
    } else if (mode == "file-open") {
        start = Clock::now();
        openFile(path);
        seconds = secondsSince(start);
        size = XmTextGetLastPosition(edit);
    } else if (mode == "file-getstring") {
        openFile(path);
        drainEvents(app);
        start = Clock::now();
        XtString text(XmTextGetString(buffer_curr->text));
        seconds = secondsSince(start);
        size = static_cast<long>(strlen(text.get()));
    } else if (save) {
        openFile(path);
        drainEvents(app);
        buffer_curr->name = argv[3];
        start = Clock::now();
        if (!DB_SaveFile(buffer_curr))
            fail(std::string("saving to ") + argv[3] + " failed");
        seconds = secondsSince(start);
        failOnErrorDialog("saving the file");
        struct stat st{};
        stat(argv[3], &st);
        size = st.st_size;
    } else
        return usage();
    if (mode == "file-setstring" || mode == "file-open") {
        start = Clock::now();
        drainEvents(app);
        paint = secondsSince(start);
    }
    printf("RESULT seconds=%.3f paint=%.3f maxrss_kb=%ld size=%ld\n", seconds, paint, maxRssKb(RUSAGE_SELF), size);
    fflush(stdout);
    // Tearing down a large buffer proves nothing: leave at once.
    _exit(0);
}

// ---- COPY through the standard streams ----

// One Execute of a COPY statement with korvu's standard output (copyout) or
// input (copyin) on FILE; the RESULT line still goes to the real stdout.
int runCopy(int argc, char** argv)
{
    if (argc != 7)
        return usage();
    const bool out = strcmp(argv[1], "copyout") == 0;
    XtAppContext app = startConnected(argv[2], argv[3], argv[4]);
    XmTextSetString(AppWidgetsPtr->sqlwindow, XS(argv[5]));
    drainEvents(app);

    const int stream = out ? STDOUT_FILENO : STDIN_FILENO;
    int file = out ? open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644) : open(argv[6], O_RDONLY);
    if (file < 0)
        fail(std::string(argv[6]) + ": " + strerror(errno));
    fflush(stdout);
    int saved = dup(stream);
    if (saved < 0 || dup2(file, stream) < 0)
        fail(std::string("dup2: ") + strerror(errno));
    close(file);
    long base = maxRssKb(RUSAGE_SELF);

    Clock::time_point start = Clock::now();
    ExecSQLCallback(nullptr, nullptr, nullptr);
    double seconds = secondsSince(start);
    fflush(stdout);
    dup2(saved, stream);
    close(saved);
    start = Clock::now();
    drainEvents(app);
    double paint = secondsSince(start);
    long rss = maxRssKb(RUSAGE_SELF);

    // The pane holds the server's answer, "COPY n", and nothing else.
    std::string pane = paneText();
    long rows = -1;
    if (sscanf(pane.c_str(), "COPY %ld", &rows) != 1 || pane != "COPY " + std::to_string(rows) + "\n\n")
        fail("the result pane says \"" + pane.substr(0, 200) + "\" instead of \"COPY n\"");
    printf("RESULT seconds=%.3f paint=%.3f maxrss_kb=%ld size=%ld base_kb=%ld\n", seconds, paint, rss, rows, base);
    fflush(stdout);
    DB_Close();
    _exit(0);
}

// ---- A script of many statements ----

// One Execute of the statements in FILE; the pane must end with the last
// statement's tag.
int runScript(int argc, char** argv)
{
    if (argc != 6)
        return usage();
    std::ifstream in(argv[5], std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof())
        fail(std::string("cannot read ") + argv[5]);
    XtAppContext app = startConnected(argv[2], argv[3], argv[4]);
    XmTextSetString(AppWidgetsPtr->sqlwindow, XS(script.c_str()));
    drainEvents(app);

    const auto [seconds, paint] = timedExecute(app);
    long rss = maxRssKb(RUSAGE_SELF);

    const std::string pane = paneText();
    const std::string tag = "INSERT 0 1\n\n";
    if (pane.size() < tag.size() || pane.compare(pane.size() - tag.size(), tag.size(), tag) != 0)
        fail("the result pane does not end with the last tag: \"" + pane.substr(pane.size() > 200 ? pane.size() - 200 : 0) + "\"");
    printf("RESULT seconds=%.3f paint=%.3f maxrss_kb=%ld size=%ld\n", seconds, paint, rss,
           static_cast<long>(XmTextGetLastPosition(AppWidgetsPtr->resultwindow)));
    fflush(stdout);
    DB_Close();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && strcmp(argv[1], "run") == 0)
        return runCommand(argc, argv);
    if (argc >= 2 && (strcmp(argv[1], "pane") == 0 || strcmp(argv[1], "spool") == 0 || strcmp(argv[1], "split") == 0))
        return runKorvu(argc, argv);
    if (argc >= 2 && strncmp(argv[1], "file-", 5) == 0)
        return runFiles(argc, argv);
    if (argc >= 2 && (strcmp(argv[1], "copyout") == 0 || strcmp(argv[1], "copyin") == 0))
        return runCopy(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "script") == 0)
        return runScript(argc, argv);
    return usage();
}
