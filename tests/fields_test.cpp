// The one-line fields of the small dialogs: how much each takes, pasted or
// from a setting longer than the field, and where the keys go once a
// dialog is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "session.h"
#include "support.h"
#include "tavin.h"
#include "util.h"

namespace {

// Characters of a UTF-8 text: every byte but a continuation byte starts one.
size_t characters(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// Its first n characters.
std::string firstCharacters(const std::string& text, size_t n)
{
    size_t at = 0;
    for (size_t seen = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == n)
            break;
    return text.substr(0, at);
}

// One, two and three bytes a character, so that a cut by bytes would
// split one.
std::string mixedText(size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "aä€";
    return text;
}


struct FieldCase {
    const char* name;
    const char* opener;
    const char* dialog;
    Widget AppWidgetsRec::*slot;  // the field, once the dialog is built
    int maxLength;
    std::string* setting;  // the text setting, or none (the column width)
    int optionsLine;       // the setting's line in the options file, from 0
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c)
{
    return out << c.name;
}

const FieldCase kFields[] = {
    {"Database", "*btnconnect", "*connectdialog", &AppWidgetsRec::dbfield, 255, &dbname, 0},
    {"Host", "*btnconnect", "*connectdialog", &AppWidgetsRec::hostfield, 255, &host, 1},
    {"Port", "*btnconnect", "*connectdialog", &AppWidgetsRec::portfield, 10, &port, 2},
    {"Printer", "*btnprint", "*printdialog", &AppWidgetsRec::printerfield, 255, &printer, 3},
    {"SpoolFile", "*btnspool", "*spooldialog", &AppWidgetsRec::spoolfile, 2048, &spool_file, 4},
    {"ColumnWidth", "*optionSubmenu.colwidth", "*colwidthdialog", &AppWidgetsRec::colwidth, 5, nullptr, -1},
};

std::string caseName(const ::testing::TestParamInfo<FieldCase>& info)
{
    return info.param.name;
}

class FieldTest : public AppTest, public ::testing::WithParamInterface<FieldCase> {
protected:
    Widget open()
    {
        activate(find(GetParam().opener));
        Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, GetParam().dialog);
        EXPECT_TRUE(isShown(d));
        return d;
    }
    Widget field() const { return AppWidgetsPtr->*GetParam().slot; }
};

// ---- Pasting ----

// The clipboard is the display's: these tests have one of their own, so
// that no other test copies in between.
class PasteTest : public FieldTest {
protected:
    void SetUp() override
    {
        FieldTest::SetUp();
        if (!HasFatalFailure())
            useOwnDisplay();
    }

    // Puts the text on the clipboard as a copy from the edit pane does.
    void copy(const std::string& text)
    {
        Widget edit = AppWidgetsPtr->sqlwindow;
        setEditText(text);
        selectText(edit, 0, XmTextGetLastPosition(edit));
        ASSERT_TRUE(XmTextCopy(edit, XtLastTimestampProcessed(XtDisplay(edit))));
        XmTextClearSelection(edit, CurrentTime);
    }
    // Pastes into an emptied field, as the paste key does; what it then holds.
    std::string paste(const std::string& text)
    {
        copy(text);
        setField(field(), "");
        EXPECT_TRUE(XmTextFieldPaste(field()));
        processEvents();
        return fieldText(field());
    }
};

// Drawn through Xft, as the resource file has it, a field of some 300,000
// characters made the X server refuse the drawing, which ended the program.
TEST_P(PasteTest, FieldTakesAtMostItsLengthInCharacters)
{
    const FieldCase& c = GetParam();
    useResourceFile();
    startApp();
    Widget d = open();

    const std::string huge(300000, 'x');
    EXPECT_LE(characters(paste(huge)), static_cast<size_t>(c.maxLength));
    processEvents();
    EXPECT_TRUE(isShown(d));

    // Counted in characters: as many as fit are taken whole, whatever their bytes.
    const std::string fits = firstCharacters(mixedText(4 * c.maxLength), c.maxLength);
    EXPECT_EQ(paste(fits), fits);
    const std::string longer = firstCharacters(mixedText(4 * c.maxLength), c.maxLength + 1);
    EXPECT_LE(characters(paste(longer)), static_cast<size_t>(c.maxLength));

    pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(isShown(d));
}

INSTANTIATE_TEST_SUITE_P(Fields, PasteTest, ::testing::ValuesIn(kFields), caseName);

// ---- Settings as long as their field, and longer ----

class FittingSettingTest : public FieldTest {};

// The field takes as many characters as its length, whatever their bytes:
// the last one, of three bytes, is not cut off.
TEST_P(FittingSettingTest, FieldShowsASettingOfItsLengthWhole)
{
    const FieldCase& c = GetParam();
    startApp();
    const std::string value = firstCharacters(mixedText(4 * c.maxLength), c.maxLength - 1) + "€";
    ASSERT_EQ(characters(value), static_cast<size_t>(c.maxLength));
    *c.setting = value;
    Widget d = open();
    EXPECT_EQ(fieldText(field()), value);
    pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
}

class LongSettingTest : public FieldTest {};

// A 1 MB line in the options file froze the dialog's opening for most of a
// minute and then crashed inside the toolkit. The field shows what it takes
// of it, cut between characters; only an edit of the field replaces it.
TEST_P(LongSettingTest, FieldShowsTheStartAndTheSettingStaysWholeUntilEdited)
{
    const FieldCase& c = GetParam();
    // A path, so that no host name is looked up when OK connects.
    const std::string value = "/" + mixedText(1 << 20);
    std::vector<std::string> lines = {"postgres", "/nonexistent", "5432", "lpr", "/tmp/spool.txt",
                                      "12",       "0",            "0",    "1",   "1"};
    lines[c.optionsLine] = value;
    std::string options;
    for (const std::string& line : lines)
        options += line + "\n";
    writeOptionsFile(options);
    useResourceFile();
    startApp();
    ASSERT_TRUE(sameText(*c.setting, value));

    const std::string shown = firstCharacters(value, c.maxLength);
    Widget d = open();
    EXPECT_TRUE(sameText(fieldText(field()), shown));
    pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
    EXPECT_TRUE(sameText(*c.setting, value));
    activate(find("*optionSubmenu.saveopt"));
    EXPECT_TRUE(sameText(readOptionsFile(), options));

    open();
    EXPECT_TRUE(sameText(fieldText(field()), shown));
    pressDialogButton(d, XmDIALOG_OK_BUTTON);
    EXPECT_TRUE(sameText(*c.setting, value));
    activate(find("*optionSubmenu.saveopt"));
    EXPECT_TRUE(sameText(readOptionsFile(), options));

    // In Connect each field counts alone: an edit of another one is stored
    // and leaves this one whole.
    for (const FieldCase& other : kFields) {
        if (std::string(other.dialog) != c.dialog || other.slot == c.slot)
            continue;
        open();
        setField(AppWidgetsPtr->*other.slot, " /other ");
        pressDialogButton(d, XmDIALOG_OK_BUTTON);
        EXPECT_EQ(*other.setting, "/other") << other.name;
        EXPECT_TRUE(sameText(*c.setting, value)) << other.name;
    }

    open();
    setField(field(), " /edited ");
    pressDialogButton(d, XmDIALOG_OK_BUTTON);
    EXPECT_EQ(*c.setting, "/edited");
}

std::vector<FieldCase> textFields()
{
    std::vector<FieldCase> text;
    for (const FieldCase& c : kFields)
        if (c.setting != nullptr)
            text.push_back(c);
    return text;
}

INSTANTIATE_TEST_SUITE_P(Fields, FittingSettingTest, ::testing::ValuesIn(textFields()), caseName);
INSTANTIATE_TEST_SUITE_P(Fields, LongSettingTest, ::testing::ValuesIn(textFields()), caseName);

// Print's OK without an edit ran the command's first 255 characters: another
// command, silently. The whole one runs, and Save Options writes it whole.
TEST_F(AppTest, PrintOKRunsALongCommandWhole)
{
    const std::string printed = home_ + "/printed";
    // Cut to its field, the command is ": xxx...".
    const std::string command = ": " + std::string(300, 'x') + "; cat >" + printed + " <";
    const std::string options = "postgres\nlocalhost\n5432\n" + command + "\n/tmp/spool.txt\n12\n0\n0\n1\n1\n";
    writeOptionsFile(options);
    startApp();
    setEditText("select 'printed';\n");

    activate(find("*btnprint"));
    Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, "*printdialog");
    ASSERT_TRUE(isShown(d));
    pressDialogButton(d, XmDIALOG_OK_BUTTON);
    EXPECT_EQ(readFile(printed), "select 'printed';\n");
    activate(find("*optionSubmenu.saveopt"));
    EXPECT_TRUE(sameText(readOptionsFile(), options));
}

// ---- Keyboard focus ----

struct FocusCase {
    const char* name;
    const char* opener;
    const char* dialog;
    Widget AppWidgetsRec::*first;
};

std::ostream& operator<<(std::ostream& out, const FocusCase& c)
{
    return out << c.name;
}

class FocusTest : public StartedAppTest, public ::testing::WithParamInterface<FocusCase> {
protected:
    // The keyboard focus arrives at the shell, as a window manager gives it
    // to a dialog that maps.
    void giveFocus(Widget shell) const
    {
        processEvents();
        sendFocusIn(XtDisplay(shell), XtWindow(shell));
        processEvents();
    }
};

// A message box gives the focus to its default button, where typing goes nowhere.
TEST_P(FocusTest, DialogOpensWithTheFocusInItsFirstField)
{
    const FocusCase& c = GetParam();
    for (int opening = 0; opening < 2; ++opening) {
        activate(find(c.opener));
        Widget d = XtNameToWidget(AppWidgetsPtr->mainwin, c.dialog);
        ASSERT_TRUE(isShown(d));
        giveFocus(XtParent(d));
        Widget focus = XmGetFocusWidget(d);
        EXPECT_EQ(focus, AppWidgetsPtr->*c.first) << (focus != nullptr ? XtName(focus) : "none");
        pressDialogButton(d, XmDIALOG_CANCEL_BUTTON);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FocusTest,
    ::testing::Values(FocusCase{"Connect", "*btnconnect", "*connectdialog", &AppWidgetsRec::dbfield},
                      FocusCase{"Spool", "*btnspool", "*spooldialog", &AppWidgetsRec::spoolfile},
                      FocusCase{"ColumnWidth", "*optionSubmenu.colwidth", "*colwidthdialog", &AppWidgetsRec::colwidth},
                      FocusCase{"Print", "*btnprint", "*printdialog", &AppWidgetsRec::printerfield}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// ---- The real program under a window manager ----

// Runs the real program on a display of its own under mwm, which gives a
// dialog the keyboard focus when it maps; keys come from xdotool, so they
// go where the X server's focus is.
class WindowManagerTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        Display* display = x_.display();
        ASSERT_NE(display, nullptr);
        wm_ = std::make_unique<Program>(std::vector<std::string>{}, env({{"DISPLAY", x_.name()}}), "/usr/bin/mwm");
        // mwm announces itself on the root window once it manages the screen.
        Atom info = XInternAtom(display, "_MOTIF_WM_INFO", False);
        ASSERT_TRUE(waitUntil([&] { return hasProperty(DefaultRootWindow(display), info); })) << wm_->err();
    }
    void TearDown() override
    {
        korvu_.reset();
        clipboard_.reset();
        wm_.reset();
        ProgramTest::TearDown();
    }

    bool hasProperty(Window window, Atom property) const
    {
        int count = 0;
        Atom* atoms = XListProperties(x_.display(), window, &count);
        bool found = atoms != nullptr && std::find(atoms, atoms + count, property) != atoms + count;
        XFree(atoms);
        return found;
    }

    // xclip owns the clipboard with this text until the test ends.
    void putOnClipboard(const std::string& text)
    {
        const std::string path = home_ + "/clipboard";
        std::ofstream(path) << text;
        clipboard_ = std::make_unique<Program>(std::vector<std::string>{"-selection", "clipboard", "-quiet", path},
                                               env({{"DISPLAY", x_.name()}}), "/usr/bin/xclip");
        Atom clipboard = XInternAtom(x_.display(), "CLIPBOARD", False);
        ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(x_.display(), clipboard) != None; }))
            << clipboard_->err();
    }

    // Whether the X server's keyboard focus is on the window.
    bool hasFocus(Window window) const
    {
        Window focus = 0;
        int revert;
        XGetInputFocus(x_.display(), &focus, &revert);
        return focus == window;
    }

    PrivateDisplay x_;
    TestDatabase database_;
    std::unique_ptr<Program> wm_, clipboard_, korvu_;
};

// Each dialog is opened by its key and answered from the keyboard alone:
// a paste too long for the field, then the value typed over the field's
// text, then Return. The values reach the options file.
TEST_F(WindowManagerTest, KeysTypedIntoAFreshDialogGoIntoItsField)
{
    putOnClipboard(std::string(300000, 'x'));
    const std::string spool = home_ + "/typed.txt";
    korvu_ = std::make_unique<Program>(
        named({"-xrm", "*fileSubmenu.connect.accelerator: Ctrl<Key>F5", "-xrm",
               "*optionSubmenu.spoolfile.accelerator: Ctrl<Key>F6", "-xrm",
               "*optionSubmenu.colwidth.accelerator: Ctrl<Key>F7", "-xrm",
               "*fileSubmenu.print.accelerator: Ctrl<Key>F8", "-xrm",
               "*optionSubmenu.saveopt.accelerator: Ctrl<Key>F9", "-H", database_.host(), "-P", database_.port()}),
        env({{"DISPLAY", x_.name()}, {"XAPPLRESDIR", KORVU_RESOURCE_DIR}}));
    Display* display = x_.display();
    Window main = waitForWindow(display, "KORVU - scratch", instance());
    ASSERT_NE(main, 0u) << korvu_->err();

    const struct {
        const char* key;
        const char* title;
        std::string value;
    } dialogs[] = {
        {"ctrl+F5", "Connect", database_.name()},
        {"ctrl+F6", "Spool", spool},
        {"ctrl+F7", "Column Width", "42"},
        {"ctrl+F8", "Print", "true"},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.title);
        ASSERT_TRUE(waitUntil([&] { return hasFocus(main); })) << korvu_->err();
        ASSERT_TRUE(xdotool(x_.name(), {"key", d.key}));
        Window dialog = waitForDialog(display, d.title, main);
        ASSERT_NE(dialog, 0u) << korvu_->err();
        ASSERT_TRUE(waitUntil([&] { return hasFocus(dialog); }));
        std::vector<std::string> keys = {"key", "--delay", "1", "--", "shift+Insert", "ctrl+slash"};
        for (const std::string& key : keysFor(display, d.value))
            keys.push_back(key);
        keys.push_back("Return");
        ASSERT_TRUE(xdotool(x_.name(), keys));
        ASSERT_TRUE(waitForUnmap(display, dialog)) << korvu_->err();
    }
    ASSERT_TRUE(waitUntil([&] { return hasFocus(main); })) << korvu_->err();
    ASSERT_TRUE(xdotool(x_.name(), {"key", "ctrl+F9"}));

    std::vector<std::string> lines;
    waitUntil([&] {
        std::istringstream in(readOptionsFile());
        lines.clear();
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines.size() == 10;
    });
    ASSERT_EQ(lines.size(), 10u) << korvu_->err();
    EXPECT_EQ(lines[0], database_.name());
    EXPECT_EQ(lines[3], "true");
    EXPECT_EQ(lines[4], spool);
    EXPECT_EQ(lines[5], "42");

    sendDeleteWindow(display, main);
    EXPECT_EQ(korvu_->wait(), 0) << korvu_->err();
}

}  // namespace
