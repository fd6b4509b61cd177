#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

#include <X11/Xatom.h>

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Transfer.h>
#include <libpq-fe.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "llist.h"
#include "support.h"
#include "tavin.h"
#include "util.h"

namespace {

const char* const kNoMemory = "Not enough memory for the result.\n";

// One row of a thousand columns at the widest column width: its heading
// line alone is a hundred megabytes.
std::string wideSelect()
{
    std::string sql = "select 1 as c0";
    for (int i = 1; i < 1000; ++i)
        sql += ", 1 as c" + std::to_string(i);
    return sql;
}

class OutOfMemoryTest : public ConnectedAppTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator ends the program where an allocation would fail";
#endif
        ConnectedAppTest::SetUp();
    }
};

TEST_F(OutOfMemoryTest, ATableTooLargeForMemoryIsReportedAndTheRunGoesOn)
{
    database_.exec("create table t (a int)");
    col_width = kMaxColWidth;
    LLIST_Node* first = buffer_curr;
    setEditText("kept text");
    activate(AppWidgetsPtr->btnnew);
    const std::string text = wideSelect() + "; insert into t values (1)";
    {
        MemoryLimit limit(48 << 20);
        execute(text);
    }
    EXPECT_EQ(resultText(), std::string(kNoMemory) + "INSERT 0 1\n\n");
    EXPECT_EQ(database_.value("select count(*) from t"), "1");
    EXPECT_EQ(editText(), text);
    EXPECT_EQ(LLIST_Count(), 2);
    buffer_curr = DB_SetBuffer(first);
    EXPECT_EQ(editText(), "kept text");

    col_width = 12;
    EXPECT_EQ(run("select 1 as a"), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
}

// The tables of a run reach the pane once the run is over. One that the
// pane cannot take then is refused in its own place: the statements around
// it ran and say so, the tables that fit are shown whole, and nothing of
// the refused one waits to be written by the next run.
TEST_F(OutOfMemoryTest, ATableThePaneCannotTakeAtTheRunsEndIsRefusedAlone)
{
    database_.exec("create table t (a int)");
    const std::string big = "select repeat('x', 2000000) as big";
    const std::string small = "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n";
    const std::string tag = "INSERT 0 1\n\n";
    const struct {
        const char* what;
        std::string text, pane;
        const char* rows;
    } cases[] = {
        {"alone", big, kNoMemory, "0"},
        {"between two inserts", "insert into t values (1); " + big + "; insert into t values (2)",
         tag + kNoMemory + tag, "2"},
        {"between tables that fit", "select 1 as a; " + big + "; insert into t values (1); " + big + "; select 1 as a",
         small + kNoMemory + tag + kNoMemory + small, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        database_.exec("truncate t");
        clearResult();
        {
            MemoryLimit limit(40 << 20);
            execute(c.text);
        }
        EXPECT_EQ(resultText(), c.pane);
        EXPECT_EQ(database_.value("select count(*) from t"), c.rows);
        EXPECT_EQ(errorDialog(), nullptr);
    }
    EXPECT_TRUE(sameText(run("select 1 as a"), small));
}

TEST_F(OutOfMemoryTest, ASpoolFileTooLargeForMemoryIsClosedAndReported)
{
    spool_file = home_ + "/spool.txt";
    XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
    col_width = kMaxColWidth;
    {
        MemoryLimit limit(48 << 20);
        execute(wideSelect());
    }
    EXPECT_EQ(resultText(), kNoMemory);

    col_width = 12;
    EXPECT_EQ(run("select 1 as a"), "Query finished.\n");
    EXPECT_EQ(readFile(spool_file), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
}

// Growing what the pane holds may copy it, while it lies in malloc's heap:
// a table that fits in memory alone is refused where the pane holds 8
// million characters (32 MB of the toolkit's storage), and the program
// goes on. The table is more than a piece of output, so that the pane
// gets its first part while the table is being written.
TEST_F(OutOfMemoryTest, ATableThatFitsOnlyBesideAnEmptyPaneIsRefused)
{
    col_width = 0;
    XmToggleButtonSetState(AppWidgetsPtr->echoqy, False, True);
    XmToggleButtonSetState(AppWidgetsPtr->colheadings, False, True);
    const std::string table = "select repeat('y', 1000) from generate_series(1, 5000)";
    execute("select repeat('ж', 1000) from generate_series(1, 8000)");
    const std::string held = resultText();
    ASSERT_EQ(held.size(), 8000u * 2001 + 1);
    const std::string rows = repeatedLines(5000, 1000, 'y');
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "beside an empty pane" : "beside what the pane holds");
        if (empty)
            clearResult();
        {
            MemoryLimit limit(46 << 20);
            execute(table);
        }
        EXPECT_TRUE(sameText(resultText(), empty ? rows + "\n" : held + kNoMemory));
    }
    EXPECT_EQ(run("select 1 as a"), "1\n\n");
}

// A table larger than one piece of output reaches the pane in several.
// Whatever the limit, the pane shows all of it or none: where it cannot
// take the last piece, the pieces it took go too. After a table that the
// pane refuses, in the same first piece, the same holds.
TEST_F(OutOfMemoryTest, ATableThePaneTookOnlyPartOfIsTakenBackWhole)
{
    col_width = 0;
    XmToggleButtonSetState(AppWidgetsPtr->echoqy, False, True);
    XmToggleButtonSetState(AppWidgetsPtr->colheadings, False, True);
    const std::string rows = repeatedLines(6000, 1000, 'y');
    const struct {
        const char* what;
        std::string before, shown;
    } cases[] = {
        {"alone", "", ""},
        {"after a refused table", "select repeat('x', 2000000); ", kNoMemory},
    };
    for (const auto& c : cases) {
        for (size_t mb : {24, 32, 36, 40, 48}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(mb) + " MB");
            clearResult();
            {
                MemoryLimit limit(mb << 20);
                execute(c.before + "select repeat('y', 1000) from generate_series(1, 6000)");
            }
            const std::string pane = resultText();
            EXPECT_TRUE(pane == c.shown + kNoMemory || pane == c.shown + rows + "\n")
                << pane.size() << " bytes: part of the table";
        }
    }
    EXPECT_EQ(run("select 1 as a"), "1\n\n");
}

// A table that fills more than one piece of output with its first rows (of
// two bytes a character), then has a row too large for memory. The limit comes with the notice that
// the server sends after every row, so the result itself is still taken in.
class OutOfMemoryAfterAFlushTest : public OutOfMemoryTest {
protected:
    void SetUp() override
    {
        OutOfMemoryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        database_.exec("create table t (a int)");
        database_.exec("create function rows_sent() returns int language plpgsql as "
                       "$$ begin raise notice 'rows sent'; return 1; end $$");
        PQsetNoticeProcessor(
            db, [](void* limit, const char*) { static_cast<std::optional<MemoryLimit>*>(limit)->emplace(96 << 20); },
            &limit_);
    }

    // Runs the text with the limit set from that notice on.
    void executeLimited(const std::string& text)
    {
        execute(text);
        EXPECT_TRUE(limit_.has_value());
        limit_.reset();
    }

    static constexpr const char* kTable =
        "select repeat('ж', 500000) as v from generate_series(1, 6) "
        "union all select repeat('y', 160000000) "
        "union all select null where rows_sent() = 0";

    std::optional<MemoryLimit> limit_;
};

// Rows of a megabyte, more than the pane can take under the limit: the
// pane's own storage runs out, not the program's text.
const char* const kTableForNoPane =
    "select repeat('ж', 500000) as v from generate_series(1, 150) "
    "union all select null where rows_sent() = 0";

TEST_F(OutOfMemoryAfterAFlushTest, WhatTheTableWroteToThePaneIsTakenBack)
{
    const std::string table = "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n";
    const struct {
        const char* what;
        std::string before;  // run ahead of the failing table
        const char* failing;
        std::string kept;
    } cases[] = {
        {"after a command", "select 1 as a; insert into t values (1); ", kTable, table + "INSERT 0 1\n\n"},
        // Its last line end is counted only when the next table starts.
        {"right after another table", "select 1 as a; insert into t values (1); select 1 as a; ", kTable,
         table + "INSERT 0 1\n\n" + table},
        {"that the pane cannot take", "select 1 as a; insert into t values (1); ", kTableForNoPane,
         table + "INSERT 0 1\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        database_.exec("truncate t");
        clearResult();
        executeLimited(c.before + c.failing + "; insert into t values (2)");
        const std::string pane = resultText();
        ASSERT_LT(pane.size(), 1000u) << "rows of the failed table stayed";
        EXPECT_EQ(pane, c.kept + kNoMemory + "INSERT 0 1\n\n");
        EXPECT_EQ(database_.value("select count(*) from t"), "2");
    }
    EXPECT_EQ(run("select 1 as a"), table);
}

TEST_F(OutOfMemoryAfterAFlushTest, WhatTheTableWroteToTheSpoolFileIsCutBack)
{
    spool_file = home_ + "/spool.txt";
    XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
    executeLimited(std::string("insert into t values (1); ") + kTable + "; insert into t values (2)");
    EXPECT_EQ(resultText(), std::string("INSERT 0 1\n\n") + kNoMemory + "INSERT 0 1\n\n");
    EXPECT_EQ(readFile(spool_file).size(), 0u);
}

// The file is read whole before a buffer is made: one too large for the
// memory left gets the memory message, no buffer, and the program goes on.
TEST_F(OutOfMemoryTest, AFileTooLargeForMemoryIsNotOpened)
{
    const std::string file = home_ + "/huge.sql";
    std::ofstream(file) << "select 1;";
    ASSERT_EQ(truncate(file.c_str(), off_t{1} << 30), 0);
    LLIST_Node* shown = buffer_curr;
    int opened;
    {
        MemoryLimit limit(48 << 20);
        opened = DB_OpenFile(file.c_str());
    }
    EXPECT_EQ(opened, 0);
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    EXPECT_EQ(dialogTitle(error), "Open File");
    EXPECT_EQ(messageText(error), "Not enough memory to open file :\n" + file);
    EXPECT_EQ(LLIST_Count(), 1);
    EXPECT_EQ(buffer_curr, shown);
    EXPECT_EQ(title(), "KORVU - scratch");
    EXPECT_FALSE(busy());

    ASSERT_EQ(truncate(file.c_str(), 9), 0);
    EXPECT_EQ(DB_OpenFile(file.c_str()), 1);
    EXPECT_EQ(editText(), "select 1;");
}

// The toolkit ends the program where a text widget cannot have the memory
// for a text: Open finds that out before, and the program and its buffers
// stay. The test starts the program, in the locale it chooses.
class AppUnderALimitTest : public AppTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator ends the program where an allocation would fail";
#endif
        AppTest::SetUp();
    }

    // Statements of 60 characters, `bytes` in all, each ended by `end`.
    static void writeLines(const std::string& path, size_t bytes, char end = '\n')
    {
        const std::string line = "select 'é', " + std::string(45, '1') + ";" + end;
        std::ofstream out(path, std::ios::binary);
        for (size_t written = 0; written < bytes; written += line.size())
            out << line;
    }

    // Open refuses the file with its memory message and makes no buffer.
    void expectNotOpened(const std::string& path)
    {
        const int buffers = LLIST_Count();
        EXPECT_EQ(DB_OpenFile(path.c_str()), 0);
        Widget error = errorDialog();
        ASSERT_TRUE(isShown(error));
        EXPECT_EQ(dialogTitle(error), "Open File");
        EXPECT_EQ(messageText(error), "Not enough memory to open file :\n" + path);
        pressDialogButton(error, XmDIALOG_OK_BUTTON);
        EXPECT_EQ(LLIST_Count(), buffers);
    }
};

// The file itself fits in memory; what the edit pane needs for it, four
// bytes a character in UTF-8 and one in C, does not.
class OpenUnderALimitTest : public AppUnderALimitTest, public testing::WithParamInterface<const char*> {};

TEST_P(OpenUnderALimitTest, AFileTheEditPaneCannotTakeIsNotOpened)
{
    setenv("LANG", GetParam(), 1);
    startApp();
    type("unsaved work");
    LLIST_Node* scratch = buffer_curr;
    const std::string big = home_ + "/big.sql", small = home_ + "/small.sql";
    writeLines(big, 40 << 20);
    writeLines(small, 4 << 20);
    {
        MemoryLimit limit(88 << 20);
        expectNotOpened(big);
        EXPECT_EQ(title(), "KORVU - scratch");
        // Under the same limit, a file the pane can take opens.
        EXPECT_EQ(DB_OpenFile(small.c_str()), 1);
    }
    EXPECT_FALSE(isShown(errorDialog()));
    EXPECT_EQ(LLIST_Count(), 2);
    EXPECT_TRUE(editText() == readFile(small));
    buffer_curr = DB_SetBuffer(scratch);
    EXPECT_EQ(editText(), "unsaved work");
    EXPECT_EQ(scratch->modified, 1);
}

INSTANTIATE_TEST_SUITE_P(Locales, OpenUnderALimitTest, testing::Values("C.UTF-8", "C"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "C" ? "C" : "Utf8";
                         });

// In UTF-8 the toolkit takes 24 bytes (MB_CUR_MAX characters' storage) for
// each character of a text's longest line, beyond the text's own storage:
// the same text that opens in short lines is refused as one line of 4 MB.
TEST_F(AppUnderALimitTest, OneLongLineCostsTheEditPaneMoreThanShortLines)
{
    setenv("LANG", "C.UTF-8", 1);
    startApp();
    const std::string lines = home_ + "/lines.sql", line = home_ + "/line.sql";
    writeLines(lines, 4 << 20);
    writeLines(line, 4 << 20, ' ');
    {
        MemoryLimit limit(64 << 20);
        expectNotOpened(line);
        EXPECT_EQ(DB_OpenFile(lines.c_str()), 1);
    }
    EXPECT_EQ(LLIST_Count(), 2);
    EXPECT_TRUE(editText() == readFile(lines));
}

// Every way a callback is registered goes through the guard: a save or a
// print that finds no memory for its text unwinds to it, and the program,
// the buffer and the file stay as they were.
TEST_F(OutOfMemoryTest, EveryWayOfRegisteringACallbackIsGuarded)
{
    const std::string dir = home_ + "/sql", file = dir + "/query.sql", other = dir + "/other.sql";
    const std::string printed = dir + "/printed";
    std::filesystem::create_directories(dir);
    std::ofstream(file) << "old";
    ASSERT_EQ(DB_OpenFile(file.c_str()), 1);
    // Longer than the piece a save or a print takes from the buffer at a time.
    type(std::string(300000, 'x'));
    // The print's temporary file would be made beside the file.
    setenv("TMPDIR", dir.c_str(), 1);
    printer = "sh -c 'cp \"$0\" " + printed + "'";
    PrintCallback(nullptr, nullptr, nullptr);
    Widget print = find("*printdialog");
    XtUnmanageChild(print);
    SaveAsCallback(nullptr, nullptr, nullptr);
    Widget saveAs = find("*SaveFileDialog");
    XtUnmanageChild(saveAs);
    const struct {
        const char* what;
        std::function<void()> press;
    } cases[] = {
        {"a menu entry: File, Save", [&] { activate(find("*fileSubmenu.save")); }},
        {"a button: Save", [] { activate(AppWidgetsPtr->btnsave); }},
        {"a file dialog's OK: Save As",
         [&] {
             XtManageChild(saveAs);
             setField(XmFileSelectionBoxGetChild(saveAs, XmDIALOG_TEXT), other);
             activate(XmFileSelectionBoxGetChild(saveAs, XmDIALOG_OK_BUTTON));
         }},
        {"a small dialog's OK: Print",
         [&] {
             XtManageChild(print);
             pressDialogButton(print, XmDIALOG_OK_BUTTON);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            MemoryLimit limit(1 << 20);
            c.press();
        }
        Widget error = errorDialog();
        ASSERT_TRUE(isShown(error));
        EXPECT_EQ(dialogTitle(error), "Error");
        EXPECT_EQ(messageText(error), "Not enough memory to finish the action.");
        pressDialogButton(error, XmDIALOG_OK_BUTTON);
        EXPECT_EQ(buffer_curr->modified, 1);
        EXPECT_EQ(buffer_curr->name, file);
        EXPECT_EQ(title(), "KORVU - " + file);
        EXPECT_EQ(readFile(file), "old");
        EXPECT_FALSE(busy());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a file was left";
    }
    unsetenv("TMPDIR");
}

// A save in place takes the whole text before it writes a byte, each piece
// after the memory check: where the toolkit could not give a piece, the
// save fails and the file keeps its old text.
TEST_F(OutOfMemoryTest, ASaveInPlaceWithoutMemoryForAPieceLeavesTheFileWhole)
{
    const std::string file = home_ + "/query.sql", other = home_ + "/other.sql";
    std::ofstream(file) << "old";
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    ASSERT_EQ(DB_OpenFile(file.c_str()), 1);
    // Longer than the piece a save takes from the buffer at a time.
    type(std::string(300000, 'x'));
    {
        // Room for the pieces' buffer and the whole text, not for what the
        // toolkit needs to give a piece.
        MemoryLimit limit(6 << 20);
        activate(AppWidgetsPtr->btnsave);
    }
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    EXPECT_EQ(messageText(error), "Not enough memory to finish the action.");
    EXPECT_EQ(readFile(other), "old");
    EXPECT_EQ(buffer_curr->modified, 1);
}

// Taking a text out of a widget, to run it or to copy it, takes the toolkit
// many times the text's size; where that memory is not there, the action
// says so and the program and the text stay.
TEST_F(OutOfMemoryTest, ATextTooLargeToTakeFromTheEditPaneIsReported)
{
    const std::string text = "select 1 as a; --" + std::string(8 << 20, 'x');
    setEditText(text);
    {
        MemoryLimit limit(64 << 20);
        activate(AppWidgetsPtr->btnexe);
    }
    EXPECT_EQ(resultText(), "Not enough memory to run the statements.\n");
    for (const char* entry : {"*editSubmenu.copy", "*editSubmenu.cut"}) {
        SCOPED_TRACE(entry);
        selectText(AppWidgetsPtr->sqlwindow, 0, XmTextGetLastPosition(AppWidgetsPtr->sqlwindow));
        {
            MemoryLimit limit(64 << 20);
            activate(find(entry));
        }
        Widget error = errorDialog();
        ASSERT_TRUE(isShown(error));
        EXPECT_EQ(messageText(error), "Not enough memory to finish the action.");
        pressDialogButton(error, XmDIALOG_OK_BUTTON);
    }
    EXPECT_TRUE(editText() == text);
}

// The toolkit converts a pane's selection, for the clipboard, another
// program or a drop, through memory of its own, and ends the program where
// it cannot have it. Such a conversion is refused; what carries none of
// the text goes on, and the user hears of it only for a request of their own.
class ConvertUnderALimitTest : public AppTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator ends the program where an allocation would fail";
#endif
        AppTest::SetUp();
        if (HasFatalFailure())
            return;
        // The edit pane shows several lines, as the program's resource file
        // has it (rows count only for a text made multi-line).
        startApp({"-xrm", "*sqlwindow.editMode: MULTI_LINE_EDIT", "-xrm", "*sqlwindow.rows: 10"});
    }

    enum class Selected { All, Few, Nothing, SecondaryShown };
    // Where the request comes from: a window of this program, another
    // program's, or none (the clipboard, which the toolkit fills itself).
    enum class From { Here, Elsewhere, NoRequest };

    void select(Selected what) const
    {
        XmTextClearSelection(pane(), CurrentTime);
        if (what == Selected::All)
            selectText(pane(), 0, XmTextGetLastPosition(pane()));
        else if (what == Selected::Few)
            selectText(pane(), 0, 5);
        else if (what == Selected::SecondaryShown)
            selectSecondary();
    }

    // Drags over all the pane shows with Alt and the middle button, as the
    // user makes a secondary selection.
    void selectSecondary() const
    {
        Dimension width, height;
        XtVaGetValues(pane(), XmNwidth, &width, XmNheight, &height, nullptr);
        XEvent press = {};
        press.xbutton.type = ButtonPress;
        press.xbutton.display = XtDisplay(pane());
        press.xbutton.window = XtWindow(pane());
        press.xbutton.x = 2;
        press.xbutton.y = 2;
        press.xbutton.button = Button2;
        press.xbutton.state = Mod1Mask;
        press.xbutton.time = serverTime();
        XtCallActionProc(pane(), "process-bdrag", &press, nullptr, 0);
        XEvent motion = press;
        motion.xmotion.type = MotionNotify;
        motion.xmotion.x = width - 2;
        motion.xmotion.y = height - 2;
        motion.xmotion.state = Mod1Mask | Button2Mask;
        XtCallActionProc(pane(), "secondary-adjust", &motion, nullptr, 0);
    }

    // A request for the target as the toolkit hands it to the callback.
    XmConvertCallbackStruct request(const char* selection, const char* target, From from)
    {
        Display* display = XtDisplay(pane());
        event_ = {};
        event_.xselectionrequest.type = SelectionRequest;
        event_.xselectionrequest.display = display;
        event_.xselectionrequest.owner = XtWindow(pane());
        event_.xselectionrequest.requestor =
            from == From::Here ? XtWindow(AppWidgetsPtr->sqlwindow) : DefaultRootWindow(display);
        XmConvertCallbackStruct convert = {};
        convert.reason = XmCR_OK;
        convert.event = from == From::NoRequest ? nullptr : &event_;
        convert.selection = XInternAtom(display, selection, False);
        convert.target = XInternAtom(display, target, False);
        convert.status = XmCONVERT_DEFAULT;
        return convert;
    }

    Widget pane() const { return pane_; }

    Widget pane_ = nullptr;  // whose selection is asked for
    XEvent event_ = {};
};

TEST_F(ConvertUnderALimitTest, OnlyATextConversionThatMemoryCannotTakeIsRefused)
{
    // Lines longer than a pane shows: what a secondary selection takes
    // over them is millions of characters.
    const std::string text = repeatedLines(4, 1000000, 'x');
    const struct {
        const char* what;
        Selected selected;
        bool limited;
        const char* selection;
        const char* target;
        From from;
        bool refused, told;
    } cases[] = {
        {"another program's text", Selected::All, true, "PRIMARY", "UTF8_STRING", From::Elsewhere, true, false},
        {"... as STRING", Selected::All, true, "PRIMARY", "STRING", From::Elsewhere, true, false},
        {"... as TEXT", Selected::All, true, "PRIMARY", "TEXT", From::Elsewhere, true, false},
        {"... as COMPOUND_TEXT", Selected::All, true, "PRIMARY", "COMPOUND_TEXT", From::Elsewhere, true, false},
        {"... in the locale's encoding", Selected::All, true, "PRIMARY", "UTF-8", From::Elsewhere, true, false},
        {"a quick copy", Selected::SecondaryShown, true, "SECONDARY", "UTF-8", From::Elsewhere, true, false},
        {"the user's copy", Selected::All, true, "CLIPBOARD", "UTF8_STRING", From::NoRequest, true, true},
        {"a paste into a pane", Selected::All, true, "PRIMARY", "TEXT", From::Here, true, true},
        {"a drop into a pane", Selected::All, true, "_MOTIF_DROP", "UTF-8", From::Here, true, true},
        {"its targets", Selected::All, true, "PRIMARY", "TARGETS", From::Elsewhere, false, false},
        {"the clipboard's targets", Selected::All, true, "CLIPBOARD", "_MOTIF_CLIPBOARD_TARGETS", From::NoRequest,
         false, false},
        {"a cut's delete", Selected::All, true, "CLIPBOARD", "DELETE", From::NoRequest, false, false},
        {"losing the selection", Selected::All, true, "PRIMARY", "_MOTIF_LOSE_SELECTION", From::NoRequest, false,
         false},
        {"a few characters", Selected::Few, true, "CLIPBOARD", "UTF8_STRING", From::NoRequest, false, false},
        // A pane keeps PRIMARY once its selection is gone; the toolkit then
        // refuses on its own.
        {"nothing selected", Selected::Nothing, true, "PRIMARY", "UTF8_STRING", From::Here, false, false},
        {"no limit", Selected::All, false, "CLIPBOARD", "UTF8_STRING", From::NoRequest, false, false},
        {"no limit, a quick copy", Selected::SecondaryShown, false, "SECONDARY", "UTF-8", From::Here, false, false},
    };
    for (Widget pane : {AppWidgetsPtr->sqlwindow, AppWidgetsPtr->resultwindow}) {
        const std::string from = pane == AppWidgetsPtr->sqlwindow ? " from the edit pane" : " from the result pane";
        pane_ = pane;
        XmTextSetString(pane, XS(text.c_str()));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + from);
            select(c.selected);
            XmConvertCallbackStruct convert = request(c.selection, c.target, c.from);
            {
                std::optional<MemoryLimit> limit;
                if (c.limited)
                    limit.emplace(16 << 20);
                XtCallCallbacks(pane, XmNconvertCallback, &convert);
            }
            EXPECT_EQ(convert.status == XmCONVERT_REFUSE, c.refused);
            Widget error = errorDialog();
            ASSERT_EQ(isShown(error), c.told);
            if (c.told) {
                EXPECT_EQ(messageText(error), "Not enough memory to finish the action.");
                pressDialogButton(error, XmDIALOG_OK_BUTTON);
            }
        }
    }
    EXPECT_TRUE(editText() == text);
    EXPECT_TRUE(resultText() == text);
}

}  // namespace
