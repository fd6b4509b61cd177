// Builds the program's real widget tree on the test display, in this
// process, and drives it the way the toolkit would.
#ifndef KORVU_TEST_APP_H
#define KORVU_TEST_APP_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <Xm/Xm.h>

#include "db.h"
#include "pg.h"
#include "process.h"

class AppTest : public ::testing::Test {
protected:
    // Gives the test a fresh, empty HOME and no resource file.
    void SetUp() override;
    void TearDown() override;

    // Runs start-up up to the realized window with these command-line words
    // after the program name; whatever the toolkit leaves is in argv_.
    void startApp(const std::vector<std::string>& args = {});
    // PRIMARY and CLIPBOARD are the display's: on the shared one, tests
    // running beside this one take them. Before startApp, this puts the
    // program on a display of the test's own.
    void useOwnDisplay();
    // Looks resources up in the program's own resource file too.
    void useResourceFile();
    void writeOptionsFile(const std::string& content);
    std::string readOptionsFile() const;
    std::string optionsPath() const { return home_ + "/.korvu"; }

    // The helpers that take a widget fail the test, instead of crashing it,
    // when they get none (a dialog that did not appear, say).
    Widget find(const char* path) const;
    static Widget child(Widget parent, const char* path);
    static std::vector<Widget> children(Widget parent);
    // Presses a push button: its activate callbacks run.
    static void activate(Widget w);
    // Presses a message box's OK or Cancel button as the user would.
    static void pressDialogButton(Widget dialog, unsigned char which);
    static bool isShown(Widget dialog);
    static std::string labelText(Widget w);
    static std::string dialogTitle(Widget dialog);
    static std::string messageText(Widget dialog);
    // Expects a dialog of the main window with this title that holds the
    // whole application while it is up.
    static void expectModalDialog(Widget dialog, const std::string& title);
    // Expects these children of a message box (XmDIALOG_OK_BUTTON, ...)
    // managed and those not.
    static void expectManagedChildren(Widget dialog, std::initializer_list<unsigned char> managed,
                                      std::initializer_list<unsigned char> unmanaged);
    static void expectLayout(Widget rowColumn, short columns, unsigned char packing, unsigned char orientation);
    static std::string fieldText(Widget field);
    static void setField(Widget field, const std::string& text);
    static Widget errorDialog();

    std::string title() const;
    std::string editText() const;
    void setEditText(const std::string& text) const;
    // Adds the text at the end of the edit pane, as typing there does.
    static void type(const std::string& text);
    std::string resultText() const;
    static void clearResult();
    // Presses Execute on this edit text; the result pane keeps what it had.
    void execute(const std::string& text) const;
    // The result pane's text after running only this one text.
    std::string run(const std::string& text) const;
    std::string messageLine() const;
    void processEvents() const;
    // The server's time now, for a selection made as the user makes it:
    // owning one needs a real server time, or another test's newer
    // selection keeps it.
    static Time serverTime();
    // Selects part of a text as the user would.
    static void selectText(Widget text, XmTextPosition from, XmTextPosition to);
    // Whether the main window is in the busy state, as the X server sees it.
    static bool busy();

    std::string home_;
    XtAppContext app_ = nullptr;
    int argc_ = 0;
    std::vector<char*> argv_;

private:
    std::vector<std::string> argStore_;
    std::optional<PrivateDisplay> ownDisplay_;
};

// Starts the program in SetUp, without command-line words.
class StartedAppTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (!HasFatalFailure())
            startApp();
    }
};

// Started and connected to a fresh database of its own.
class ConnectedAppTest : public StartedAppTest {
protected:
    void SetUp() override
    {
        StartedAppTest::SetUp();
        if (HasFatalFailure())
            return;
        pointSettingsAt(database_);
        ASSERT_EQ(DB_Connect(), 1);
    }

    TestDatabase database_;
};

// Whether some client holds a passive button grab on the window, as the
// busy state does: another client's grab of the same buttons is refused.
bool buttonGrabbed(Window window);

#endif
