#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "llist.h"
#include "tavin.h"

namespace {

// A directory path of about `length` characters below `base`.
std::string longPath(const std::string& base, size_t length)
{
    std::string path = base;
    while (path.size() < length)
        path += "/" + std::string(std::min<size_t>(200, length - path.size()), 'h');
    return path;
}

class LongValuesTest : public AppTest {
protected:
    // The dialog as the X server places it lies wholly on the screen.
    static void expectOnScreen(Widget dialog)
    {
        Widget shell = XtParent(dialog);
        Display* display = XtDisplay(shell);
        XSync(display, False);
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(display, XtWindow(shell), &a));
        EXPECT_EQ(a.map_state, IsViewable);
        Window child;
        int x, y;
        XTranslateCoordinates(display, XtWindow(shell), a.root, 0, 0, &x, &y, &child);
        Screen* screen = XtScreen(shell);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + a.width, WidthOfScreen(screen));
        EXPECT_LE(y + a.height, HeightOfScreen(screen));
    }

    // OK closes the error dialog, and the program takes input again.
    void answer(Widget dialog)
    {
        pressDialogButton(dialog, XmDIALOG_OK_BUTTON);
        EXPECT_FALSE(isShown(dialog));
        processEvents();
        setEditText("");
        typeKey(XK_x);
        EXPECT_EQ(editText(), "x");
    }

    // A key pressed over the edit pane, which is dropped while a modal
    // dialog is up.
    void typeKey(KeySym key) const
    {
        Widget edit = AppWidgetsPtr->sqlwindow;
        XmProcessTraversal(edit, XmTRAVERSE_CURRENT);
        Display* display = XtDisplay(edit);
        XEvent event = {};
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = XtWindow(edit);
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, key);
        XSendEvent(display, XtWindow(edit), True, KeyPressMask, &event);
        processEvents();
    }
};

// The probe below sees whether the program takes input.
TEST_F(LongValuesTest, AKeyReachesTheEditPaneOnlyWhileNoDialogIsUp)
{
    startApp();
    typeKey(XK_a);
    EXPECT_EQ(editText(), "a");
    ErrorMsg("Query", "No Connection to database.");
    typeKey(XK_b);
    EXPECT_EQ(editText(), "a");
    answer(errorDialog());
}

struct LongCase {
    const char* name;
    std::vector<std::string> args;
    bool resources;
};

std::ostream& operator<<(std::ostream& os, const LongCase& c)
{
    return os << c.name;
}

const std::string kLongName(10000, 'd');
const std::string kLongHost = "/" + std::string(9999, 'h');
const std::string kLongPort(10000, '9');
std::string manyLines()
{
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    return lines + "end";
}

class LongConnectValueTest : public LongValuesTest, public ::testing::WithParamInterface<LongCase> {};

// A failed connect names the values in its dialog: shortened there, they
// leave the dialog on the screen and answerable; the settings keep them whole.
TEST_P(LongConnectValueTest, ConnectErrorFitsTheScreenAndItsOKWorks)
{
    const LongCase& c = GetParam();
    if (c.resources)
        useResourceFile();
    writeOptionsFile("short\n/nonexistent\n5432\nlpr\n/tmp/spool.txt\n12\n0\n0\n1\n1\n");
    startApp(c.args);
    ASSERT_EQ(TAVIN_GetCmdLineArg(argc_, argv_.data()), 1);
    const std::string name = dbname, h = host, p = port;
    EXPECT_EQ(DB_Connect(), 0);
    Widget dialog = errorDialog();
    ASSERT_TRUE(isShown(dialog));
    EXPECT_EQ(dialogTitle(dialog), "Connect");
    const std::string shown = messageText(dialog);
    EXPECT_EQ(shown.rfind("Connection to database '", 0), 0u) << shown.substr(0, 200);
    EXPECT_NE(shown.find("..."), std::string::npos);
    EXPECT_LT(shown.size(), 10000u);
    expectOnScreen(dialog);
    answer(dialog);
    EXPECT_EQ(dbname, name);
    EXPECT_EQ(host, h);
    EXPECT_EQ(port, p);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LongConnectValueTest,
    ::testing::Values(LongCase{"Database", {"-D", kLongName}, false},
                      LongCase{"DatabaseWithResources", {"-D", kLongName}, true},
                      LongCase{"Host", {"-D", "x", "-H", kLongHost}, false},
                      LongCase{"Port", {"-D", "x", "-P", kLongPort}, false},
                      LongCase{"ManyLines", {"-D", manyLines()}, false},
                      LongCase{"ManyLinesWithResources", {"-D", manyLines()}, true}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return info.param.name; });

TEST_F(LongValuesTest, MessagesThatFitAreShownWhole)
{
    startApp();
    const std::string message = "Error opening options file:\n" + std::string(60, 'p') + "\n\tsecond line\n";
    ErrorMsg("Save Options", message.c_str());
    EXPECT_EQ(messageText(errorDialog()), message);
}

// Motif copies the home directory's name into a 1 kB buffer for the
// dialogs' symbols; the options file is read from and written to HOME all
// the same.
TEST_F(LongValuesTest, EveryDialogWorksWithALongHome)
{
    const std::string home = longPath(home_, 4000);
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.korvu") << "sales\n/nonexistent\n6543\nlpr\n/tmp/spool.txt\n25\n3\n1\n0\n0\n";
    setenv("HOME", home.c_str(), 1);
    startApp();
    EXPECT_EQ(dbname, "sales");
    EXPECT_EQ(col_width, 25);

    EXPECT_EQ(DB_Connect(), 0);
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    Pixmap symbol = XmUNSPECIFIED_PIXMAP;
    XtVaGetValues(error, XmNsymbolPixmap, &symbol, nullptr);
    EXPECT_NE(symbol, XmUNSPECIFIED_PIXMAP);
    expectOnScreen(error);
    answer(error);

    buffer_curr->modified = 1;
    activate(find("*fileSubmenu.deletebuffer"));
    Widget question = XtNameToWidget(AppWidgetsPtr->mainwin, "*deldialog");
    ASSERT_TRUE(isShown(question));
    expectOnScreen(question);
    pressDialogButton(question, XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(isShown(question));

    activate(AppWidgetsPtr->btnconnect);
    Widget connect = XtNameToWidget(AppWidgetsPtr->mainwin, "*connectdialog");
    ASSERT_TRUE(isShown(connect));
    expectOnScreen(connect);
    pressDialogButton(connect, XmDIALOG_CANCEL_BUTTON);

    activate(find("*optionSubmenu.saveopt"));
    EXPECT_EQ(messageLine(), "Saved file: " + home + "/.korvu");
    EXPECT_FALSE(isShown(error));
}

// A HOME longer than any path the system takes: there is no options file,
// and the error that saving gives names the path shortened.
TEST_F(LongValuesTest, AFiveKilobyteHomeGivesTheDefaultsAndDialogsThatFit)
{
    const std::string home = longPath(home_, 5000);
    setenv("HOME", home.c_str(), 1);
    startApp();
    EXPECT_EQ(dbname, "postgres");

    activate(find("*optionSubmenu.saveopt"));
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    const std::string shown = messageText(error);
    EXPECT_EQ(shown.rfind("Error opening options file:\n" + home_, 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 7), "/.korvu");
    EXPECT_NE(shown.find("..."), std::string::npos);
    expectOnScreen(error);
    answer(error);
}

}  // namespace
