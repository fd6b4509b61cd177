/*
 * Checks quitting, first in-process and then with the real binary. QuitQuestionTest chooses File >
 * Exit in a started app: with a modified buffer the Quit dialog asks each time and Cancel keeps
 * everything, while Ok, or Exit with nothing modified, ends the process with status 0, run as
 * death tests. QuitProgramTest starts the binary and asks it to quit by a File > Exit key or a
 * window-manager close. It waits for the dialog through the X display and then checks the exit
 * status and an empty standard output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "llist.h"
#include "process.h"
#include "tavin.h"

namespace {

// ---- The question, in-process ----

class QuitQuestionTest : public StartedAppTest {
protected:
    void chooseExit() { activate(find("*fileSubmenu.exit")); }
    // The dialog is looked up under mainwin by name each time, so reuse across asks can be checked
    // by comparing widgets.
    Widget quitDialog() const { return XtNameToWidget(AppWidgetsPtr->mainwin, "*closedialog"); }
};

TEST_F(QuitQuestionTest, ExitWithAModifiedBufferAsksAndCancelKeepsEverything)
{
    type("select 1;");
    // A second buffer is made current; the first keeps the typed change.
    activate(AppWidgetsPtr->btnnew);
    chooseExit();
    Widget dialog = quitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(isShown(dialog));
    expectModalDialog(dialog, "Quit");
    EXPECT_EQ(messageText(dialog), "Unsaved modified buffers exist.\nContinue without saving?");
    expectManagedChildren(dialog,
                          {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_SYMBOL_LABEL, XmDIALOG_MESSAGE_LABEL},
                          {XmDIALOG_HELP_BUTTON});

    pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(isShown(dialog));
    // Cancel keeps both buffers, the first still modified and the new one current.
    EXPECT_EQ(LLIST_Count(), 2);
    EXPECT_EQ(LLIST_Get(1)->modified, 1);
    EXPECT_EQ(buffer_curr, LLIST_Get(2));

    // Asked anew each time, in the same dialog.
    chooseExit();
    EXPECT_EQ(quitDialog(), dialog);
    EXPECT_TRUE(isShown(dialog));
}

TEST_F(QuitQuestionTest, OnceNothingIsModifiedExitNoLongerAsks)
{
    // With the threadsafe style, the child re-executes the test binary rather than forking the
    // running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    type("x");
    chooseExit();
    pressDialogButton(quitDialog(), XmDIALOG_CANCEL_BUTTON);
    // Deleting the only modified buffer leaves nothing modified, so Exit quits without asking.
    DB_DeleteBuffer(buffer_curr);
    EXPECT_EXIT(chooseExit(), testing::ExitedWithCode(0), "");
}

TEST_F(QuitQuestionTest, OkQuitsWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    type("x");
    chooseExit();
    EXPECT_EXIT(pressDialogButton(quitDialog(), XmDIALOG_OK_BUTTON), testing::ExitedWithCode(0), "");
}

// ---- The real binary's exit status ----

enum class Ask { Exit, WindowManagerClose };

class QuitProgramTest : public ProgramTest, public testing::WithParamInterface<Ask> {
protected:
    // File > Exit gets a key, so that it can be chosen from outside.
    std::vector<std::string> args() const
    {
        // The resource gives File > Exit a Ctrl+q accelerator through -xrm.
        return named({"-xrm", "*fileSubmenu.exit.accelerator: Ctrl<Key>q"});
    }
    void askToQuit(Window window, Ask how) const
    {
        if (how == Ask::Exit)
            typeKeys(display_, window, {"Ctrl+q"});
        else
            sendDeleteWindow(display_, window);
    }
    // Tab takes the focus from the button bar to the edit pane.
    void modifyBuffer(Window window) const { typeKeys(display_, window, {"Tab", "x"}); }
};

TEST_P(QuitProgramTest, WithoutChangesEndsAtOnceWithStatusZero)
{
    Program korvu(args(), env());
    Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << korvu.err();
    askToQuit(window, GetParam());
    EXPECT_EQ(korvu.wait(), 0) << korvu.err();
    // A clean quit writes nothing to standard output.
    EXPECT_EQ(korvu.out(), "");
}

TEST_P(QuitProgramTest, WithChangesAsksUntilOk)
{
    Program korvu(args(), env());
    Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << korvu.err();
    modifyBuffer(window);
    askToQuit(window, GetParam());
    Window dialog = waitForDialog(display_, "Quit", window);
    ASSERT_NE(dialog, 0u) << korvu.err();

    // Escape cancels the dialog; the program must keep running with its window mapped.
    typeKeys(display_, dialog, {"Escape"});
    EXPECT_TRUE(waitForUnmap(display_, dialog));
    EXPECT_TRUE(korvu.running());
    // The close request itself must not have taken the window away.
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);

    askToQuit(window, GetParam());
    dialog = waitForDialog(display_, "Quit", window);
    ASSERT_NE(dialog, 0u) << korvu.err();
    EXPECT_TRUE(korvu.running());
    // Return takes the default Ok, which must end the program with status 0.
    typeKeys(display_, dialog, {"Return"});
    EXPECT_EQ(korvu.wait(), 0) << korvu.err();
    EXPECT_EQ(korvu.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitProgramTest, testing::Values(Ask::Exit, Ask::WindowManagerClose),
                         [](const testing::TestParamInfo<Ask>& info) {
                             return info.param == Ask::Exit ? "FileExit" : "WindowManagerClose";
                         });

}  // namespace
