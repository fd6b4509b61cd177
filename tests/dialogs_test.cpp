/*
 * Tests four of the application's dialogs by driving their widgets directly: the spool-file,
 * column-width and print dialogs, which each hold one text field, and the About box. The three
 * text-field dialogs share one table of DialogCase rows; parameterized tests check that each is
 * built only on its first opening, reused by every opener, and refilled from the current setting
 * each time. SettingDialogTest and SpoolPathTest check how OK turns the typed text into the
 * globals spool_file and col_width and what that changes. PrintTest replaces the print command
 * with a shell script that records what it received, so the temporary file, its name, mode and
 * removal can be checked.
 */
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <X11/IntrinsicP.h>
#include <X11/keysym.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "llist.h"
#include "support.h"
#include "tavin.h"

namespace fs = std::filesystem;

namespace {

// Types digits into a text field key by key, through the field's own
// key action, as a key press would.
void typeDigits(Widget field, const std::string& digits)
{
    // Goes through the field's own "self-insert" action rather than setting its value, so the
    // field applies its own rules, such as its maximum length. Only the characters '0' to '9' are
    // expected.
    Display* display = XtDisplay(field);
    for (char c : digits) {
        XKeyEvent key = {};
        key.type = KeyPress;
        key.display = display;
        key.window = XtWindow(field);
        key.root = DefaultRootWindow(display);
        key.time = CurrentTime;
        key.same_screen = True;
        // Digit keysyms are consecutive, so '7' gives XK_0 + 7 = XK_7, which is then mapped to a
        // keycode on this display.
        key.keycode = XKeysymToKeycode(display, XK_0 + (c - '0'));
        XEvent event;
        event.xkey = key;
        XtCallActionProc(field, "self-insert", &event, nullptr, 0);
    }
}

// Splits on line feeds; a final line feed adds no empty last element, so "a\n\nb\n" gives {"a",
// "", "b"}.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Names come back in directory order, which is unsorted; the tests only check whether the list is
// empty.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    return names;
}

// Counts the popup shells of this name on the parent; a count of 1 after several openings shows
// the dialog's shell was made only once.
int popupsNamed(Widget parent, const std::string& name)
{
    int count = 0;
    for (Cardinal i = 0; i < parent->core.num_popups; ++i)
        count += name == XtName(parent->core.popup_list[i]);
    return count;
}

// ---- The spool, column-width and print dialogs ----

struct DialogCase {
    const char* name;
    const char* title;
    // Widget paths given to find(); the first one is used for the first opening.
    std::vector<const char*> openers;
    const char* label;
    const char* field;
    // Member of AppWidgetsRec that ends up holding the dialog's text field once the dialog exists.
    Widget AppWidgetsRec::*slot;
    // The slot's content before the first opening: the Options menu entry, or none.
    const char* entry;
    // Reads and writes the application global that the dialog edits, so tests can change it
    // without going through the dialog.
    std::string (*setting)();
    void (*setSetting)(const std::string&);
    const char* firstText;  // without an options file
    // Expected XmNmaxLength of the text field.
    int maxLength;
};

std::ostream& operator<<(std::ostream& out, const DialogCase& c)
{
    return out << c.name;
}

// Before its first opening, the print dialog's slot is null, while the other two slots hold their
// Options menu entry.
const DialogCase kDialogCases[] = {
    {"spooldialog", "Spool", {"*btnspool", "*optionSubmenu.spoolfile"}, "Enter spool filename:", "spoolfile",
     &AppWidgetsRec::spoolfile, "*optionSubmenu.spoolfile", [] { return spool_file; },
     [](const std::string& v) { spool_file = v; }, "/tmp/spool.txt", 2048},
    {"colwidthdialog", "Column Width", {"*optionSubmenu.colwidth"}, "Enter column width:", "colwidth",
     &AppWidgetsRec::colwidth, "*optionSubmenu.colwidth", [] { return std::to_string(col_width); },
     [](const std::string& v) { col_width = std::stoi(v); }, "12", 5},
    {"printdialog", "Print", {"*btnprint", "*fileSubmenu.print"}, "Enter target printer:", "printer",
     &AppWidgetsRec::printerfield, nullptr, [] { return printer; }, [](const std::string& v) { printer = v; },
     "lpr", 255},
};

class SmallDialogTest : public StartedAppTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    // Searches under the main window by "*name", so it returns null until the dialog has been
    // built.
    Widget dialog() const
    {
        return XtNameToWidget(AppWidgetsPtr->mainwin, (std::string("*") + GetParam().name).c_str());
    }
    // Reads the slot through the member pointer on every call, so it sees the slot being replaced
    // when the dialog is built.
    Widget field() const { return AppWidgetsPtr->*GetParam().slot; }

    Widget open(const char* opener)
    {
        activate(find(opener));
        Widget d = dialog();
        EXPECT_TRUE(isShown(d)) << opener;
        return d;
    }
};

TEST_P(SmallDialogTest, BuiltOnFirstUseAndReusedByEveryOpener)
{
    const DialogCase& c = GetParam();
    EXPECT_EQ(XtNameToWidget(AppWidgetsPtr->mainwin, (std::string("*") + c.name).c_str()), nullptr);
    // Before the first opening, the slot holds the menu entry, or null when there is none.
    EXPECT_EQ(field(), c.entry != nullptr ? find(c.entry) : nullptr);

    Widget d = open(c.openers[0]);
    ASSERT_NE(d, nullptr);
    expectModalDialog(d, c.title);
    // Each dialog's shell is named after the dialog with "_popup" added, which popupsNamed counts
    // at the end.
    EXPECT_EQ(XtName(XtParent(d)), std::string(c.name) + "_popup");
    expectManagedChildren(d, {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON},
                          {XmDIALOG_HELP_BUTTON, XmDIALOG_SYMBOL_LABEL, XmDIALOG_MESSAGE_LABEL});

    Widget rc = child(d, "rc");
    ASSERT_NE(rc, nullptr);
    expectLayout(rc, 2, XmPACK_COLUMN, XmVERTICAL);
    std::vector<Widget> kids = children(rc);
    ASSERT_EQ(kids.size(), 2u);
    // The label widget is named by its own text, which is why the resource test can find it by the
    // label string.
    EXPECT_STREQ(XtName(kids[0]), c.label);
    EXPECT_EQ(XtClass(kids[0]), xmLabelWidgetClass);
    EXPECT_EQ(labelText(kids[0]), c.label);
    EXPECT_STREQ(XtName(kids[1]), c.field);
    EXPECT_EQ(XtClass(kids[1]), xmTextFieldWidgetClass);
    EXPECT_EQ(field(), kids[1]);
    for (Widget k : kids)
        EXPECT_TRUE(XtIsManaged(k)) << XtName(k);
    int maxLength = 0;
    XtVaGetValues(field(), XmNmaxLength, &maxLength, nullptr);
    EXPECT_EQ(maxLength, c.maxLength);
    // firstText is the value the setting has when no options file exists.
    EXPECT_EQ(fieldText(field()), c.firstText);

    // Every opener shows the one dialog again, with the same field.
    const Widget first = field();
    // Every opener is tried after a Cancel, including the first one again; each must bring back
    // the same dialog and the same field widget.
    for (const char* opener : c.openers) {
        pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
        EXPECT_FALSE(isShown(d));
        EXPECT_EQ(open(opener), d);
        EXPECT_EQ(field(), first);
    }
    EXPECT_EQ(popupsNamed(AppWidgetsPtr->mainwin, std::string(c.name) + "_popup"), 1);
}

TEST_P(SmallDialogTest, CancelKeepsTheSettingAndEachOpeningShowsTheCurrentOne)
{
    const DialogCase& c = GetParam();
    Widget d = open(c.openers[0]);
    // "987" is typed and then cancelled, so the setting must stay firstText and no error may
    // appear.
    setField(field(), "987");
    pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(isShown(d));
    EXPECT_EQ(c.setting(), c.firstText);
    EXPECT_EQ(errorDialog(), nullptr);

    // Reopening through the last opener shows firstText, not "987": the field is refilled from the
    // setting, not left as it was typed.
    open(c.openers.back());
    EXPECT_EQ(fieldText(field()), c.firstText);
    pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);

    // Changed elsewhere (the options file, say): the next opening shows it.
    c.setSetting("31");
    open(c.openers[0]);
    EXPECT_EQ(fieldText(field()), "31");
}

// The resource file's labels say what the widget names say.
class SmallDialogResourceTest : public AppTest, public ::testing::WithParamInterface<DialogCase> {};

// useResourceFile must come before startApp for the resource file to apply at startup.
TEST_P(SmallDialogResourceTest, LabelReadsTheSameWithTheResourceFile)
{
    const DialogCase& c = GetParam();
    useResourceFile();
    startApp();
    activate(find(c.openers[0]));
    Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, (std::string("*") + c.name).c_str());
    ASSERT_TRUE(isShown(d));
    EXPECT_EQ(dialogTitle(d), c.title);
    // The path "rc." followed by the label text reaches the label, because the label widget is
    // named by its text.
    EXPECT_EQ(labelText(child(d, (std::string("rc.") + c.label).c_str())), c.label);
}

// Both suites take their cases from kDialogCases; each test is named by the case's name.
INSTANTIATE_TEST_SUITE_P(Dialogs, SmallDialogResourceTest, ::testing::ValuesIn(kDialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Dialogs, SmallDialogTest, ::testing::ValuesIn(kDialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// Each enter helper opens its dialog, replaces the field's text, presses OK and expects the dialog
// to be hidden afterwards.
class SettingDialogTest : public StartedAppTest {
protected:
    Widget openSpool()
    {
        activate(AppWidgetsPtr->btnspool);
        return XtNameToWidget(AppWidgetsPtr->mainwin, "*spooldialog");
    }
    Widget openColWidth()
    {
        activate(find("*optionSubmenu.colwidth"));
        return XtNameToWidget(AppWidgetsPtr->mainwin, "*colwidthdialog");
    }
    void enterSpool(const std::string& text)
    {
        Widget d = openSpool();
        setField(AppWidgetsPtr->spoolfile, text);
        pressDialogButton(d, XmDIALOG_OK_BUTTON);
        EXPECT_FALSE(isShown(d));
    }
    void enterColWidth(const std::string& text)
    {
        Widget d = openColWidth();
        setField(AppWidgetsPtr->colwidth, text);
        pressDialogButton(d, XmDIALOG_OK_BUTTON);
        EXPECT_FALSE(isShown(d));
    }
};

TEST_F(SettingDialogTest, SpoolPathIsStoredTrimmedAndWhole)
{
    // As long as the field takes.
    const std::string longPath = "/tmp/" + std::string(2048 - 15, 'p') + "/spool.txt";
    // longPath is 5 + 2033 + 10 = 2048 characters, exactly the field's maxLength. Blanks and tabs
    // at either end are dropped, blanks inside are kept, and all-blank text is stored as an empty
    // path.
    const struct {
        std::string typed, stored;
    } cases[] = {
        {" \t/var/tmp/out.txt  ", "/var/tmp/out.txt"},
        {"/tmp/with inner blanks.txt", "/tmp/with inner blanks.txt"},
        {longPath, longPath},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters are traced, so the long path does not flood the failure
        // output.
        SCOPED_TRACE("[" + c.typed.substr(0, 40) + "]");
        enterSpool(c.typed);
        EXPECT_EQ(spool_file, c.stored);
        EXPECT_EQ(errorDialog(), nullptr);
        Widget d = openSpool();
        EXPECT_EQ(fieldText(AppWidgetsPtr->spoolfile), c.stored);
        pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
    }
}

TEST_F(SettingDialogTest, ColumnWidthEntriesConvertAsAtoiDoes)
{
    // atoi rules: leading blanks and a sign are accepted, and conversion stops at the first
    // non-digit, so "7x" gives 7, " 42\t" gives 42 and "abc" gives 0.
    const struct {
        const char* typed;
        int stored;
    } cases[] = {
        {"20", 20}, {"-3", -3}, {"7x", 7}, {"abc", 0}, {"", 0}, {"   ", 0}, {"+5", 5}, {" 42\t", 42}, {"0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.typed + "]");
        // Set to 99 before each case, so a stored 0 comes from the conversion and not from a
        // leftover value.
        col_width = 99;
        enterColWidth(c.typed);
        EXPECT_EQ(col_width, c.stored);
        EXPECT_EQ(errorDialog(), nullptr);
        Widget d = openColWidth();
        // The field reopens with the stored number, not the typed text: "7x" comes back as "7".
        EXPECT_EQ(fieldText(AppWidgetsPtr->colwidth), std::to_string(c.stored));
        pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
    }
}

TEST_F(SettingDialogTest, ColumnWidthFieldTakesFiveTypedCharacters)
{
    Widget d = openColWidth();
    // Emptied first so that all five characters it keeps are typed ones.
    setField(AppWidgetsPtr->colwidth, "");
    // Seven digits are typed, but maxLength 5 keeps "12345", and OK stores 12345.
    typeDigits(AppWidgetsPtr->colwidth, "1234567");
    EXPECT_EQ(fieldText(AppWidgetsPtr->colwidth), "12345");
    pressDialogButton(d, XmDIALOG_OK_BUTTON);
    EXPECT_EQ(col_width, 12345);
}

// The options file's widths are held to what the field can hold; its
// extremes come back whole and OK keeps them.
class WideWidthTest : public AppTest {};

TEST_F(WideWidthTest, WidthsFromTheOptionsFileAreHeldToTheFieldAndKeptByOK)
{
    // 123456789 is held to 99999 and INT_MIN to -9999, each five characters long with any minus
    // sign.
    const std::pair<int, int> cases[] = {{123456789, 99999}, {INT_MIN, -9999}};
    for (auto [written, held] : cases) {
        SCOPED_TRACE(written);
        // The width goes in as the sixth line of the options file.
        writeOptionsFile("postgres\nlocalhost\n5432\nlpr\n/tmp/spool.txt\n" + std::to_string(written) +
                         "\n0\n0\n1\n1\n");
        // The first round reads the options file at startup; the second makes the running
        // application read it again.
        if (app_ == nullptr)
            startApp();
        else
            TAVIN_GetOptions();
        ASSERT_EQ(col_width, held);
        activate(find("*optionSubmenu.colwidth"));
        Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, "*colwidthdialog");
        EXPECT_EQ(fieldText(AppWidgetsPtr->colwidth), std::to_string(held));
        // OK on the unchanged field keeps the held value, so the value survives a round trip
        // through the text.
        pressDialogButton(d, XmDIALOG_OK_BUTTON);
        EXPECT_EQ(col_width, held);
    }
}

class SpoolPathTest : public ConnectedAppTest {};

TEST_F(SpoolPathTest, NewPathTakesEffectWithTheNextSpooledResult)
{
    const std::string path = home_ + "/spooled.txt";
    activate(AppWidgetsPtr->btnspool);
    Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, "*spooldialog");
    // The blanks around the path are trimmed before it is stored.
    setField(AppWidgetsPtr->spoolfile, " " + path + " ");
    pressDialogButton(d, XmDIALOG_OK_BUTTON);

    // Naming a file does not switch spooling on.
    EXPECT_EQ(run("select 1 as a"), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
    // Storing a name alone leaves the file uncreated while spooling is off.
    EXPECT_FALSE(fs::exists(path));

    // The last True asks for notification, so the toggle's callbacks run as they would after a
    // click.
    XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
    // With spooling on, the pane only says the query finished and the result goes to the file.
    EXPECT_EQ(run("select 1 as a"), "Query finished.\n");
    EXPECT_EQ(readFile(path), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");

    // An empty path is stored as it is; the next spooled result says so.
    activate(AppWidgetsPtr->btnspool);
    setField(AppWidgetsPtr->spoolfile, "  \t ");
    pressDialogButton(d, XmDIALOG_OK_BUTTON);
    EXPECT_EQ(spool_file, "");
    // The empty name is tried when the next result is spooled, and the message ends with that
    // empty name.
    EXPECT_EQ(run("select 2 as b"), "Error opening/creating file: \n");
    // The earlier spool file stays as it was.
    EXPECT_EQ(readFile(path), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
}

// ---- Printing ----

// The print command: records its arguments, copies its last argument (the
// file to print) and that file's mode into the test's directory.
class PrintTest : public StartedAppTest {
protected:
    void SetUp() override
    {
        StartedAppTest::SetUp();
        if (HasFatalFailure())
            return;
        tmpdir_ = home_ + "/tmp";
        fs::create_directory(tmpdir_);
        // TMPDIR points into the test's home, so the temporary print files can be found and
        // counted.
        setenv("TMPDIR", tmpdir_.c_str(), 1);
        script_ = home_ + "/print.sh";
        // "for last; do :; done" leaves the last argument in $last. The script then writes every
        // argument on its own line, copies the file and records its octal mode.
        std::ofstream(script_) << "#!/bin/sh\n"
                                  "for last; do :; done\n"
                                  "printf '%s\\n' \"$@\" > '" + home_ + "/args'\n"
                                  "cp \"$last\" '" + home_ + "/out'\n"
                                  "stat -c %a \"$last\" > '" + home_ + "/mode'\n";
        // owner_all gives mode 700, so the script can be run as a command.
        fs::permissions(script_, fs::perms::owner_all);
    }
    void TearDown() override
    {
        // Unset again so later tests start without the directory, which goes away with the test's
        // home.
        unsetenv("TMPDIR");
        StartedAppTest::TearDown();
    }

    Widget printDialog() const { return XtNameToWidget(AppWidgetsPtr->mainwin, "*printdialog"); }

    void print(const std::string& command)
    {
        activate(AppWidgetsPtr->btnprint);
        setField(AppWidgetsPtr->printerfield, command);
        pressDialogButton(printDialog(), XmDIALOG_OK_BUTTON);
        EXPECT_FALSE(isShown(printDialog()));
    }

    std::vector<std::string> args() const { return lines(readFile(home_ + "/args")); }
    std::string printed() const { return readFile(home_ + "/out"); }
    // The out file exists only if the command got as far as copying.
    bool ran() const { return fs::exists(home_ + "/out"); }

    std::string tmpdir_, script_;
};

TEST_F(PrintTest, WholeCurrentBufferIsPrintedAlsoWithASelection)
{
    setEditText("select 'another buffer';");
    // A new buffer is opened after text goes into the first, so printing must take the current
    // buffer and not the other one.
    NewCallback(nullptr, nullptr, nullptr);
    const std::string text = "select 'ä€' as x;\n\tselect 2;\n-- no newline at the end";
    setEditText(text);
    // The selection covers part of the text, yet the whole buffer is printed.
    selectText(AppWidgetsPtr->sqlwindow, 3, 12);
    const std::string line = messageLine();

    // Padded with a blank and a tab, which are trimmed from the stored printer.
    print("  " + script_ + "\t");
    EXPECT_EQ(printer, script_);
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(printed(), text);
    // The temporary file had mode 600 while the command read it.
    EXPECT_EQ(readFile(home_ + "/mode"), "600\n");
    std::vector<std::string> a = args();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].rfind(tmpdir_ + "/", 0), 0u) << a[0];
    // The file is deleted once the command has run, leaving TMPDIR empty.
    EXPECT_FALSE(fs::exists(a[0]));
    EXPECT_TRUE(entries(tmpdir_).empty());
    EXPECT_EQ(messageLine(), line);
    EXPECT_EQ(editText(), text);

    activate(AppWidgetsPtr->btnprint);
    EXPECT_EQ(fieldText(AppWidgetsPtr->printerfield), script_);
}

TEST_F(PrintTest, EmptyBufferIsPrintedAsAnEmptyFile)
{
    print(script_);
    EXPECT_TRUE(ran());
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_TRUE(entries(tmpdir_).empty());
}

TEST_F(PrintTest, CommandKeepsItsOwnOptionsAndGetsTheNameLast)
{
    setEditText("select 1;");
    // The command is split into words as a shell would: the extra blanks vanish and the quoted
    // option becomes one argument, "--title=two words", without its quotes. The file name comes
    // fourth.
    print(script_ + " -P office   --title='two words'");
    std::vector<std::string> a = args();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], "-P");
    EXPECT_EQ(a[1], "office");
    EXPECT_EQ(a[2], "--title=two words");
    EXPECT_EQ(a[3].rfind(tmpdir_ + "/", 0), 0u) << a[3];
    EXPECT_EQ(printed(), "select 1;");
    EXPECT_TRUE(entries(tmpdir_).empty());
}

// The temporary name reaches the command as one word, whatever the
// temporary directory's name holds.
TEST_F(PrintTest, TemporaryFileLivesInTmpdirOrTmpAndGoes)
{
    // A quote, $HOME, backticks and a semicolon in the directory name; the argument's parent path
    // must match it character for character.
    const std::string odd = home_ + "/it's a $HOME `false` dir;";
    fs::create_directory(odd);
    const struct {
        const char* tmpdir;  // null: unset
        std::string dir;
    } cases[] = {{odd.c_str(), odd}, {nullptr, "/tmp"}, {"", "/tmp"}};
    setEditText("select 'printed';\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        if (c.tmpdir != nullptr)
            setenv("TMPDIR", c.tmpdir, 1);
        else
            unsetenv("TMPDIR");
        // Removed so each round's printed() shows only that round's copy.
        fs::remove(home_ + "/out");
        print(script_);
        EXPECT_EQ(errorDialog(), nullptr);
        std::vector<std::string> a = args();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(fs::path(a[0]).parent_path(), c.dir);
        EXPECT_EQ(printed(), "select 'printed';\n");
        EXPECT_FALSE(fs::exists(a[0]));
    }
    EXPECT_TRUE(entries(odd).empty());
}

TEST_F(PrintTest, FailingCommandGivesNoMessageAndTheFileGoesAllTheSame)
{
    setEditText("select 3;");
    // With sh -c, the first argument after the script becomes $0, so the appended file name lands
    // in $0 and is copied before the exit status 3.
    const std::string copyThenFail = "sh -c 'cp \"$0\" \"" + home_ + "/out\"; exit 3'";
    for (const std::string& command : {copyThenFail, std::string("false"), home_ + "/no-such-command"}) {
        SCOPED_TRACE(command);
        print(command);
        EXPECT_EQ(errorDialog(), nullptr);
        EXPECT_TRUE(entries(tmpdir_).empty());
        EXPECT_EQ(printer, command);
    }
    // Only the first command copied anything, so out still holds its copy.
    EXPECT_EQ(printed(), "select 3;");
}

TEST_F(PrintTest, EmptyCommandIsRefusedAndStored)
{
    setEditText("select 4;");
    print(" \t  ");
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    EXPECT_EQ(dialogTitle(error), "Print");
    EXPECT_EQ(messageText(error), "You must specify a printer!");
    // The blank command is still stored, trimmed to empty, and the field reopens empty.
    EXPECT_EQ(printer, "");
    EXPECT_TRUE(entries(tmpdir_).empty());
    pressDialogButton(error, XmDIALOG_OK_BUTTON);

    activate(AppWidgetsPtr->btnprint);
    EXPECT_EQ(fieldText(AppWidgetsPtr->printerfield), "");
}

TEST_F(PrintTest, TemporaryFileThatCannotBeMadeIsReported)
{
    const std::string missing = home_ + "/missing";
    setenv("TMPDIR", missing.c_str(), 1);
    setEditText("select 5;");
    print(script_);
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    EXPECT_EQ(dialogTitle(error), "Print");
    // The message shows the name pattern with its six X's still in place, since no file was made.
    EXPECT_EQ(messageText(error), "Error opening tmp file: " + missing + "/korvuXXXXXX");
    EXPECT_FALSE(ran());
    // The missing directory is not created.
    EXPECT_FALSE(fs::exists(missing));
}

// A file size limit makes the writes fail: a text that fits the stdio
// buffer fails at the flush, a longer one at the write itself.
TEST_F(PrintTest, FailedWriteIsReportedAndNothingIsPrinted)
{
    for (size_t size : {100, 100000}) {
        SCOPED_TRACE(size);
        setEditText(std::string(size, 'w'));
        activate(AppWidgetsPtr->btnprint);
        setField(AppWidgetsPtr->printerfield, script_);

        rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // A 10-byte limit on file size makes both sizes fail to write.
        small.rlim_cur = 10;
        // With SIGXFSZ ignored, going over the limit makes the write fail with an error instead of
        // ending the test process.
        void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        pressDialogButton(printDialog(), XmDIALOG_OK_BUTTON);
        // The limit and the handler are restored straight after OK, before anything else writes
        // files.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        signal(SIGXFSZ, previous);

        Widget error = errorDialog();
        ASSERT_TRUE(isShown(error));
        EXPECT_EQ(dialogTitle(error), "Print");
        const std::string message = messageText(error);
        const std::string prefix = "Error closing tmp file: " + tmpdir_ + "/korvu";
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        // The message ends with the six characters that replaced the X's in the temporary file's
        // name.
        EXPECT_EQ(message.size(), prefix.size() + 6) << message;
        EXPECT_FALSE(ran());
        // The temporary file is removed even though writing to it failed.
        EXPECT_TRUE(entries(tmpdir_).empty());
        pressDialogButton(error, XmDIALOG_OK_BUTTON);
    }
}

// ---- About ----

class AboutTest : public StartedAppTest {
protected:
    Widget open()
    {
        activate(find("*helpSubmenu.about"));
        Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, "*aboutdialog");
        EXPECT_TRUE(isShown(d));
        return d;
    }
};

TEST_F(AboutTest, BuiltOnceWithOnlyItsOkButtonThePictureLeftOfTheText)
{
    // Not built until the Help menu entry is first used.
    EXPECT_EQ(XtNameToWidget(AppWidgetsPtr->mainwin, "*aboutdialog"), nullptr);
    Widget d = open();
    ASSERT_NE(d, nullptr);
    expectModalDialog(d, "About");
    expectManagedChildren(d, {XmDIALOG_OK_BUTTON, XmDIALOG_SEPARATOR},
                          {XmDIALOG_HELP_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_SYMBOL_LABEL, XmDIALOG_MESSAGE_LABEL});

    Widget rc = child(d, "rc");
    ASSERT_NE(rc, nullptr);
    expectLayout(rc, 2, XmPACK_TIGHT, XmHORIZONTAL);
    std::vector<Widget> kids = children(rc);
    ASSERT_EQ(kids.size(), 2u);
    Widget picture = kids[0], info = kids[1];
    EXPECT_STREQ(XtName(picture), "");
    EXPECT_STREQ(XtName(info), "info");

    unsigned char type = 0, alignment = 0;
    Dimension marginWidth = 0, marginHeight = 0;
    Pixmap pixmap = 0;
    XtVaGetValues(picture, XmNlabelType, &type, XmNlabelPixmap, &pixmap, XmNmarginWidth, &marginWidth,
                  XmNmarginHeight, &marginHeight, XmNalignment, &alignment, nullptr);
    EXPECT_EQ(type, XmPIXMAP);
    EXPECT_EQ(marginWidth, 15);
    EXPECT_EQ(marginHeight, 20);
    EXPECT_EQ(alignment, XmALIGNMENT_CENTER);
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    ASSERT_TRUE(XGetGeometry(XtDisplay(picture), pixmap, &root, &x, &y, &width, &height, &border, &depth));
    // The picture is square.
    EXPECT_EQ(width, height);
    EXPECT_GE(height, 49u + 2);

    const std::string text = labelText(info);
    // The text opens with the name, the version and a blank line, and the fourth line holds
    // further text.
    EXPECT_EQ(text.rfind("KORVU\nv1.0.0\n\n", 0), 0u) << text;
    std::vector<std::string> l = lines(text);
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[2], "");
    EXPECT_FALSE(l[3].empty());
    XtVaGetValues(info, XmNalignment, &alignment, nullptr);
    EXPECT_EQ(alignment, XmALIGNMENT_CENTER);

    // Lets the layout settle, so the x positions read next are the final ones.
    processEvents();
    Position pictureX = 0, infoX = 0;
    XtVaGetValues(picture, XmNx, &pictureX, nullptr);
    XtVaGetValues(info, XmNx, &infoX, nullptr);
    EXPECT_LT(pictureX, infoX);

    pressDialogButton(d, XmDIALOG_OK_BUTTON);
    EXPECT_FALSE(isShown(d));
    // Reopening gives the same dialog, the same pixmap and the same text, with only one shell.
    EXPECT_EQ(open(), d);
    Pixmap again = 0;
    XtVaGetValues(picture, XmNlabelPixmap, &again, nullptr);
    EXPECT_EQ(again, pixmap);
    EXPECT_EQ(popupsNamed(AppWidgetsPtr->mainwin, "aboutdialog_popup"), 1);
    EXPECT_EQ(labelText(info), text);
}

}  // namespace
