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

XErrorHandler previousHandler = nullptr;

// The clipboard may still name a window of the test process that ran just
// before, which the server is destroying while the toolkit looks at it.
int ignoreVanishedClipboardWindow(Display* display, XErrorEvent* e)
{
    if (e->error_code == BadWindow)
        return 0;
    return previousHandler(display, e);
}

// The clipboard is the display's: these tests hold a lock on it (see
// CMakeLists.txt), so that no other test copies in between.
class EditMenuTest : public StartedAppTest {
protected:
    void SetUp() override
    {
        StartedAppTest::SetUp();
        if (HasFatalFailure())
            return;
        previousHandler = XSetErrorHandler(ignoreVanishedClipboardWindow);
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
