/*
 * Tests the editor's buffer list through the running program: New, deleting the shown buffer,
 * switching through the Buffers menu, and the modified flag each buffer carries. BuffersTest
 * drives the program through its widgets, then checks the list (LLIST_Count, LLIST_Get, positions
 * counted from 1), buffer_curr, the edit window's text and the window title. Menu entries are
 * named by zero-based index while list positions start at 1, so entry i stands for LLIST_Get(i +
 * 1); with 300 buffers, entry "289" reaches position 290. Several tests clear modified flags by
 * hand so that a later delete or switch is not held up by the confirmation dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "llist.h"
#include "tavin.h"

namespace {

class BuffersTest : public StartedAppTest {
protected:
    void pressNew() { activate(AppWidgetsPtr->btnnew); }
    void deleteCurrent() { activate(find("*fileSubmenu.deletebuffer")); }
    // Looked up by name on each call: null until a delete has first had to ask, and the same
    // widget on every later question.
    Widget deleteDialog() const { return XtNameToWidget(AppWidgetsPtr->mainwin, "*deldialog"); }

    // Opens the Buffers menu: its entries are rebuilt.
    std::vector<Widget> openBuffersMenu()
    {
        // Calling the cascade button's cascading callbacks with this reason, as the toolkit does
        // when the menu opens, is what makes the program rebuild the entries; no event started it,
        // so that field stays null.
        XmAnyCallbackStruct cbs = {XmCR_CASCADING, nullptr};
        XtCallCallbacks(find("*menu.buffers"), XmNcascadingCallback, &cbs);
        // Until the first opening the menu has no children at all.
        return children(AppWidgetsPtr->buffermenu);
    }
    // at() throws for an index past the entries, so a test with too few entries fails instead of
    // reading outside the vector.
    void choose(const std::vector<Widget>& entries, size_t i) { activate(entries.at(i)); }

    // Buffers A, B, C with those texts; C is shown.
    void makeThreeBuffers()
    {
        // The buffer present at start takes "A"; each New then adds and shows a fresh buffer
        // before its text is typed, leaving A, B, C at positions 1, 2, 3.
        type("A");
        for (const char* text : {"B", "C"}) {
            pressNew();
            type(text);
        }
        // Clears the flags that typing set, so deleting any of the three goes ahead without the
        // question.
        for (int i = 1; i <= 3; ++i)
            LLIST_Get(i)->modified = 0;
    }
};

// A fresh buffer from New counts as unmodified; one typed character marks it, and DB_ChkModBuffers
// counts exactly that one.
TEST_F(BuffersTest, TypingMarksOnlyTheShownBuffer)
{
    LLIST_Node* first = buffer_curr;
    pressNew();
    EXPECT_EQ(DB_ChkModBuffers(), 0);
    type("x");
    EXPECT_EQ(DB_ChkModBuffers(), 1);
    EXPECT_EQ(buffer_curr->modified, 1);
    EXPECT_EQ(first->modified, 0);
}

TEST_F(BuffersTest, NewTwiceGivesThreeScratchBuffersListedInTheMenu)
{
    pressNew();
    pressNew();
    EXPECT_EQ(LLIST_Count(), 3);
    EXPECT_EQ(buffer_curr, LLIST_Get(3));
    EXPECT_EQ(title(), "KORVU - scratch");
    EXPECT_EQ(editText(), "");
    std::vector<Widget> entries = openBuffersMenu();
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(XtName(entries[i]), std::to_string(i));
        EXPECT_EQ(labelText(entries[i]), "scratch");
    }
    // Opening it again rebuilds the same entries, not more.
    EXPECT_EQ(openBuffersMenu().size(), 3u);
}

TEST_F(BuffersTest, MenuIsEmptyUntilFirstOpened)
{
    EXPECT_TRUE(children(AppWidgetsPtr->buffermenu).empty());
}

// Text typed after switching back stays with that buffer across further switches, and marks it
// alone; each switch puts the insertion point at 0.
TEST_F(BuffersTest, SwitchingKeepsEachBuffersTextAndFlags)
{
    type("select 1;");
    LLIST_Node* a = buffer_curr;
    pressNew();
    type("select 2;");
    LLIST_Node* b = buffer_curr;
    a->modified = 0;
    b->modified = 0;

    choose(openBuffersMenu(), 0);
    EXPECT_EQ(buffer_curr, a);
    EXPECT_EQ(editText(), "select 1;");
    EXPECT_EQ(XmTextGetInsertionPosition(AppWidgetsPtr->sqlwindow), 0);
    type(" -- more");
    choose(openBuffersMenu(), 1);
    EXPECT_EQ(editText(), "select 2;");
    EXPECT_EQ(b->modified, 0);
    choose(openBuffersMenu(), 0);
    EXPECT_EQ(editText(), "select 1; -- more");
    EXPECT_EQ(a->modified, 1);
    EXPECT_EQ(b->modified, 0);
}

// Choosing the buffer already shown still reloads it: insertion point and top line go back to 0
// while its text and flag stay as they were.
TEST_F(BuffersTest, ChoosingTheShownBufferReturnsToItsStart)
{
    type("line\n");
    XmTextSetInsertionPosition(AppWidgetsPtr->sqlwindow, 3);
    buffer_curr->modified = 0;
    choose(openBuffersMenu(), 0);
    EXPECT_EQ(XmTextGetInsertionPosition(AppWidgetsPtr->sqlwindow), 0);
    EXPECT_EQ(XmTextGetTopCharacter(AppWidgetsPtr->sqlwindow), 0);
    EXPECT_EQ(buffer_curr->modified, 0);
    EXPECT_EQ(editText(), "line\n");
}

// Positions are those after the delete: removing C (3) shows B, which stays at 2, while removing A
// (1) shows B, which moves up to 1.
TEST_F(BuffersTest, DeleteShowsTheNeighbour)
{
    struct Case {
        int deleted;  // position of the buffer deleted
        const char* shown;
        int shownAt;  // its position once the other is gone
    };
    // Deleting A shows B, deleting B shows A, deleting C shows B.
    for (Case c : {Case{1, "B", 1}, Case{2, "A", 1}, Case{3, "B", 2}}) {
        SCOPED_TRACE(c.deleted);
        // Cuts the list back to one empty buffer so each case rebuilds A, B, C the same way.
        while (LLIST_Count() > 1)
            DB_DeleteBuffer(buffer_curr);
        setEditText("");
        makeThreeBuffers();
        // buffer_curr is set here from the node DB_SetBuffer returns.
        buffer_curr = DB_SetBuffer(LLIST_Get(c.deleted));
        deleteCurrent();
        EXPECT_EQ(LLIST_Count(), 2);
        EXPECT_EQ(editText(), c.shown);
        EXPECT_EQ(buffer_curr, LLIST_Get(c.shownAt));
    }
}

// The last buffer is not emptied in place: a new node named "scratch" takes its position.
TEST_F(BuffersTest, DeletingTheOnlyBufferLeavesAFreshScratch)
{
    LLIST_Node* only = buffer_curr;
    deleteCurrent();
    EXPECT_EQ(LLIST_Count(), 1);
    EXPECT_NE(buffer_curr, only);
    EXPECT_EQ(buffer_curr, LLIST_Get(1));
    EXPECT_EQ(buffer_curr->name, "scratch");
    EXPECT_EQ(editText(), "");
    EXPECT_EQ(title(), "KORVU - scratch");
}

TEST_F(BuffersTest, ModifiedBufferAsksBeforeDelete)
{
    type("keep me");
    deleteCurrent();
    Widget dialog = deleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(isShown(dialog));
    EXPECT_EQ(dialogTitle(dialog), "Delete Buffer");
    EXPECT_EQ(messageText(dialog), "Buffer has been modified,\ndelete without saving changes?");
    // Only OK and Cancel are offered; the Help button is unmanaged.
    expectManagedChildren(dialog, {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON}, {XmDIALOG_HELP_BUTTON});
    EXPECT_EQ(LLIST_Count(), 1);

    // Cancel keeps both the text and the modified flag.
    pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(isShown(dialog));
    EXPECT_EQ(editText(), "keep me");
    EXPECT_EQ(buffer_curr->modified, 1);

    // The second time the same dialog comes up; OK deletes.
    LLIST_Node* modified = buffer_curr;
    deleteCurrent();
    EXPECT_EQ(deleteDialog(), dialog);
    EXPECT_TRUE(isShown(dialog));
    pressDialogButton(dialog, XmDIALOG_OK_BUTTON);
    EXPECT_FALSE(isShown(dialog));
    EXPECT_NE(buffer_curr, modified);
    EXPECT_EQ(LLIST_Count(), 1);
    EXPECT_EQ(editText(), "");
    EXPECT_EQ(DB_ChkModBuffers(), 0);
}

// A buffer fresh from New is unmodified, so no dialog is even created.
TEST_F(BuffersTest, UnmodifiedBufferIsDeletedWithoutAQuestion)
{
    pressNew();
    deleteCurrent();
    EXPECT_EQ(deleteDialog(), nullptr);
    EXPECT_EQ(LLIST_Count(), 1);
}

TEST_F(BuffersTest, MenuDropsADeletedBuffer)
{
    pressNew();
    EXPECT_EQ(openBuffersMenu().size(), 2u);
    deleteCurrent();
    EXPECT_EQ(openBuffersMenu().size(), 1u);
}

// An entry left over from a longer list stands for no buffer: choosing it
// changes nothing.
TEST_F(BuffersTest, EntryBeyondTheListChangesNothing)
{
    type("first");
    pressNew();
    std::vector<Widget> entries = openBuffersMenu();
    ASSERT_EQ(entries.size(), 2u);
    deleteCurrent();
    LLIST_Node* shown = buffer_curr;
    ASSERT_EQ(shown, LLIST_Get(1));
    // The entry was taken while two buffers existed; its buffer is gone, so the shown buffer, its
    // text and the title stay.
    choose(entries, 1);
    EXPECT_EQ(buffer_curr, shown);
    EXPECT_EQ(editText(), "first");
    EXPECT_EQ(title(), "KORVU - scratch");
}

// Two writes to a hidden buffer are joined with nothing added between them, and neither that
// buffer nor the shown one is marked, not even once it is shown.
TEST_F(BuffersTest, WriteToBufferDoesNotMarkIt)
{
    pressNew();
    LLIST_Node* hidden = LLIST_Get(1);
    DB_WriteToBuffer("from a file\n", hidden->text);
    DB_WriteToBuffer("second line", hidden->text);
    EXPECT_EQ(hidden->modified, 0);
    EXPECT_EQ(buffer_curr->modified, 0);
    buffer_curr = DB_SetBuffer(hidden);
    EXPECT_EQ(editText(), "from a file\nsecond line");
    EXPECT_EQ(hidden->modified, 0);
}

TEST_F(BuffersTest, MoreThan256BuffersAllReachableFromTheMenu)
{
    for (int i = 0; i < 299; ++i)
        pressNew();
    ASSERT_EQ(LLIST_Count(), 300);
    LLIST_Get(290)->name = "number 290";
    std::vector<Widget> entries = openBuffersMenu();
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_STREQ(XtName(entries[289]), "289");
    EXPECT_EQ(labelText(entries[289]), "number 290");
    choose(entries, 289);
    EXPECT_EQ(buffer_curr, LLIST_Get(290));
    EXPECT_EQ(title(), "KORVU - number 290");
}

// Names of 2039, 2047 and 4000 characters each appear whole after the "KORVU - " prefix.
TEST_F(BuffersTest, LongNamesShowWholeInTheTitle)
{
    for (size_t length : {2039u, 2047u, 4000u}) {
        std::string name = "/" + std::string(length - 1, 'p');
        DB_SetTitle(name.c_str());
        EXPECT_EQ(title(), "KORVU - " + name);
    }
}

}  // namespace
