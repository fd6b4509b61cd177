#include <gtest/gtest.h>

#include <string>

#include <X11/Xatom.h>
#include <Xm/CutPaste.h>
#include <Xm/Text.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "llist.h"
#include "support.h"
#include "tavin.h"
#include "util.h"

namespace {

// A pane's selection lasts only while the pane owns PRIMARY, and a copy
// puts it on CLIPBOARD: both are the display's, and tests running beside
// these select text, so these tests have a display of their own.
class EditMenuTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (!HasFatalFailure())
            useOwnDisplay();
        if (HasFatalFailure())
            return;
        startApp();
        setEditText("edit pane text");
        XmTextInsert(result(), 0, const_cast<char*>("result pane text"));
        buffer_curr->modified = 0;
    }
    static Widget edit() { return AppWidgetsPtr->sqlwindow; }
    static Widget result() { return AppWidgetsPtr->resultwindow; }
    // The server's time now, as the event of a user's action would carry
    // it: a property change on the main window hands it to the toolkit.
    Time now() const
    {
        Display* display = XtDisplay(edit());
        XChangeProperty(display, XtWindow(AppWidgetsPtr->toplevel), XInternAtom(display, "KORVU_TEST_TIME", False),
                        XA_STRING, 8, PropModeAppend, nullptr, 0);
        processEvents();
        return XtLastTimestampProcessed(display);
    }
    void choose(const char* entry)
    {
        now();
        activate(find((std::string("*editSubmenu.") + entry).c_str()));
    }

    static std::string clipboard()
    {
        Display* display = XtDisplay(edit());
        Window window = XtWindow(AppWidgetsPtr->toplevel);
        unsigned long length = 0;
        if (XmClipboardInquireLength(display, window, const_cast<char*>("STRING"), &length) != XmClipboardSuccess)
            return "";
        std::string text(length, '\0');
        unsigned long got = 0;
        long id = 0;
        XmClipboardRetrieve(display, window, const_cast<char*>("STRING"), text.data(), length, &got, &id);
        text.resize(got);
        return text;
    }
    // Copies a piece of the result pane as the user would, then leaves no
    // selection anywhere.
    void copyFromResult(XmTextPosition from, XmTextPosition to)
    {
        XmTextSetSelection(result(), from, to, now());
        choose("copy");
        XmTextClearSelection(result(), now());
        ASSERT_EQ(selection(edit()), "");
        ASSERT_EQ(selection(result()), "");
    }
    static std::string selection(Widget pane)
    {
        XtString s(XmTextGetSelection(pane));
        return s ? s.get() : "";
    }
};

TEST_F(EditMenuTest, CopyTakesTheEditPanesSelectionElseTheResultPanes)
{
    struct Case {
        const char* name;
        bool inResult, inEdit;  // selected in this order
        const char* copied;
    };
    // The toolkit keeps one primary selection: selecting in the edit pane
    // after the result pane leaves the edit pane's.
    for (Case c : {Case{"both", true, true, "edit"}, Case{"result only", true, false, "result"},
                   Case{"none", false, false, "pane"}}) {
        SCOPED_TRACE(c.name);
        copyFromResult(7, 11);
        if (c.inResult)
            XmTextSetSelection(result(), 0, 6, now());
        if (c.inEdit)
            XmTextSetSelection(edit(), 0, 4, now());
        choose("copy");
        EXPECT_EQ(clipboard(), c.copied);
        EXPECT_EQ(buffer_curr->modified, 0);
        EXPECT_EQ(editText(), "edit pane text");
        EXPECT_EQ(resultText(), "result pane text");
        // The copied text stays selected.
        EXPECT_EQ(selection(edit()), c.inEdit ? "edit" : "");
        EXPECT_EQ(selection(result()), c.inResult && !c.inEdit ? "result" : "");
        EXPECT_EQ(errorDialog(), nullptr);
    }
}

TEST_F(EditMenuTest, CutTakesOnlyTheEditPanesSelection)
{
    copyFromResult(7, 11);
    choose("cut");
    EXPECT_EQ(editText(), "edit pane text");
    EXPECT_EQ(buffer_curr->modified, 0);
    EXPECT_EQ(clipboard(), "pane");
    EXPECT_EQ(errorDialog(), nullptr) << "nothing to cut is no failure";

    XmTextSetSelection(result(), 0, 6, now());
    choose("cut");
    EXPECT_EQ(resultText(), "result pane text");
    EXPECT_EQ(buffer_curr->modified, 0);
    EXPECT_EQ(clipboard(), "pane");
    EXPECT_EQ(errorDialog(), nullptr);

    XmTextSetSelection(edit(), 4, 9, now());
    choose("cut");
    EXPECT_EQ(editText(), "edit text");
    EXPECT_EQ(clipboard(), " pane");
    EXPECT_EQ(buffer_curr->modified, 1);
}

// The toolkit empties the clipboard before it converts a selection for it,
// and ends the program where it cannot have the memory for that: Cut and
// Copy check first, and refuse where the memory is not there.
class EditUnderALimitTest : public EditMenuTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator ends the program where an allocation would fail";
#endif
        EditMenuTest::SetUp();
    }
};

// Whatever the limit, the clipboard gets the whole selection, or it keeps
// its old text and the user hears of it; a refused cut leaves the text. The
// limits go across the copy's own check: above it, each of the toolkit's
// conversions for the clipboard must go through too.
TEST_F(EditUnderALimitTest, CutAndCopyTakeTheWholeSelectionOrLeaveTheClipboardAsItWas)
{
    // A million characters, which the toolkit converts to five targets in
    // turn, keeping memory from each for the next.
    const std::string text = repeatedLines(1000, 999, 'x');
    const struct {
        const char* entry;
        Widget pane;
    } cases[] = {{"copy", result()}, {"copy", edit()}, {"cut", edit()}};
    for (const auto& c : cases) {
        auto paneText = [&] { return c.pane == edit() ? editText() : resultText(); };
        bool refused = false, copied = false;
        for (size_t mb = 40; mb <= 72; mb += 4) {
            SCOPED_TRACE(std::string(c.entry) + " from the " + (c.pane == edit() ? "edit" : "result") +
                         " pane under " + std::to_string(mb) + " MB");
            XmTextSetString(result(), XS("result pane text"));
            copyFromResult(7, 11);
            XmTextSetString(c.pane, XS(text.c_str()));
            XmTextSetSelection(c.pane, 0, XmTextGetLastPosition(c.pane), now());
            {
                MemoryLimit limit(mb << 20);
                choose(c.entry);
            }
            Widget error = errorDialog();
            if (isShown(error)) {
                refused = true;
                EXPECT_EQ(messageText(error), "Not enough memory to finish the action.");
                pressDialogButton(error, XmDIALOG_OK_BUTTON);
                EXPECT_EQ(clipboard(), "pane");
                EXPECT_TRUE(sameText(paneText(), text));
            } else {
                copied = true;
                EXPECT_TRUE(sameText(clipboard(), text));
                EXPECT_TRUE(sameText(paneText(), c.entry == std::string("cut") ? "" : text));
            }
        }
        EXPECT_TRUE(refused) << "never refused: the limits are too high to show anything";
        EXPECT_TRUE(copied) << "never copied";
    }
}

TEST_F(EditMenuTest, PasteGoesIntoTheEditPaneAndMarksTheBuffer)
{
    XmTextSetSelection(result(), 0, 7, now());
    choose("copy");
    EXPECT_EQ(buffer_curr->modified, 0);
    XmTextClearSelection(result(), now());
    XmTextSetInsertionPosition(edit(), 4);
    choose("paste");
    // The text comes through the X server, in several round trips.
    waitUntil([this] {
        processEvents();
        return editText() != "edit pane text";
    });
    EXPECT_EQ(editText(), "editresult  pane text");
    EXPECT_EQ(resultText(), "result pane text");
    EXPECT_EQ(buffer_curr->modified, 1);
}

TEST_F(EditMenuTest, ClearResultEmptiesOnlyTheResultPane)
{
    choose("clearresult");
    EXPECT_EQ(resultText(), "");
    choose("clearresult");
    EXPECT_EQ(resultText(), "");
    EXPECT_EQ(editText(), "edit pane text");
    EXPECT_EQ(buffer_curr->modified, 0);
}

class ClearResultTest : public ConnectedAppTest {};

TEST_F(ClearResultTest, TheNextOutputStartsAtTheTop)
{
    execute("select 1 as a");
    execute("select 2 as b");
    activate(find("*editSubmenu.clearresult"));
    EXPECT_EQ(resultText(), "");
    execute("select 3 as c");
    EXPECT_EQ(resultText(), "QUERY: select 3 as c;\n\nc           \n------------\n3           \n\n");
}

}  // namespace
