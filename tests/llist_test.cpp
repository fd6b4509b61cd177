#include <gtest/gtest.h>

#include <string>

#include <Xm/Text.h>

#include "app.h"
#include "llist.h"
#include "tavin.h"

namespace {

// The list needs only the top-level shell for its hidden text widgets;
// start-up makes the list and its first buffer, which the tests remove to
// start from an empty list.
class LlistTest : public StartedAppTest {
protected:
    void SetUp() override
    {
        StartedAppTest::SetUp();
        LLIST_Remove();
        ASSERT_NE(LLIST_Init(), nullptr);
    }
    LLIST_Node* append(const char* name) { return LLIST_Insert(0, name, buffer_tail); }
    // The hidden text widgets still held by the top-level shell.
    static int hiddenTexts()
    {
        int texts = 0;
        for (Widget w : children(AppWidgetsPtr->toplevel))
            texts += XmIsText(w) ? 1 : 0;
        return texts;
    }
};

TEST_F(LlistTest, EmptyListAfterInit)
{
    EXPECT_EQ(LLIST_Count(), 0);
    EXPECT_EQ(LLIST_Get(1), nullptr);
    EXPECT_EQ(buffer_curr, buffer_tail);
    EXPECT_EQ(buffer_head->next, buffer_tail);
    EXPECT_EQ(buffer_tail->prev, buffer_head);
}

TEST_F(LlistTest, InsertBeforeTailAppendsAndGetCountsFromOne)
{
    LLIST_Node* a = append("A");
    LLIST_Node* b = append("B");
    LLIST_Node* c = append("C");
    EXPECT_EQ(LLIST_Count(), 3);
    EXPECT_EQ(LLIST_Get(1), a);
    EXPECT_EQ(LLIST_Get(2), b);
    EXPECT_EQ(LLIST_Get(3), c);
    EXPECT_EQ(LLIST_Get(4), nullptr);
    // Positions of 1 or less give the oldest buffer.
    EXPECT_EQ(LLIST_Get(0), a);
    EXPECT_EQ(LLIST_Get(-5), a);
    EXPECT_EQ(a->prev, buffer_head);
    EXPECT_EQ(c->next, buffer_tail);
    EXPECT_EQ(b->name, "B");
    EXPECT_EQ(b->modified, 0);
    EXPECT_NE(b->text, nullptr);
    EXPECT_FALSE(XtIsManaged(b->text));
}

TEST_F(LlistTest, SameNameGivesTwoRecords)
{
    LLIST_Node* first = append("scratch");
    LLIST_Node* second = append("scratch");
    EXPECT_NE(first, second);
    EXPECT_EQ(LLIST_Get(1), first);
    EXPECT_EQ(LLIST_Get(2), second);
}

TEST_F(LlistTest, LongNamesAreStoredWhole)
{
    for (size_t length : {2047u, 5000u}) {
        std::string name(length, 'n');
        EXPECT_EQ(append(name.c_str())->name, name);
    }
}

TEST_F(LlistTest, SentinelsAreNeverDeleted)
{
    LLIST_Node* a = append("A");
    buffer_curr = a;
    LLIST_Delete(buffer_head);
    LLIST_Delete(buffer_tail);
    EXPECT_EQ(LLIST_Count(), 1);
    EXPECT_EQ(buffer_curr, a);
    EXPECT_EQ(LLIST_Get(1), a);
}

TEST_F(LlistTest, DeleteMovesCurrentBufferOnlyWhenItIsTheOneDeleted)
{
    LLIST_Node* a = append("A");
    LLIST_Node* b = append("B");
    LLIST_Node* c = append("C");

    buffer_curr = a;
    LLIST_Delete(c);  // not the current one
    EXPECT_EQ(buffer_curr, a);

    buffer_curr = b;
    LLIST_Delete(b);  // a later buffer: current moves to the one before
    EXPECT_EQ(buffer_curr, a);

    LLIST_Delete(a);  // the first buffer: current moves to the head sentinel
    EXPECT_EQ(buffer_curr, buffer_head);
    EXPECT_EQ(LLIST_Count(), 0);
    EXPECT_EQ(buffer_head->next, buffer_tail);
    EXPECT_EQ(buffer_tail->prev, buffer_head);
}

TEST_F(LlistTest, RemoveFreesEverythingAndClearsCurrent)
{
    append("A");
    buffer_curr = append("B");
    LLIST_Remove();
    EXPECT_EQ(buffer_curr, nullptr);
    EXPECT_EQ(buffer_head, nullptr);
    EXPECT_EQ(buffer_tail, nullptr);
    ASSERT_NE(LLIST_Init(), nullptr);  // so that the fixture can be torn down as usual
}

TEST_F(LlistTest, RemoveDestroysEveryHiddenTextWidget)
{
    EXPECT_EQ(hiddenTexts(), 1);  // the head sentinel's
    append("A");
    append("B");
    EXPECT_EQ(hiddenTexts(), 3);
    LLIST_Remove();
    EXPECT_EQ(hiddenTexts(), 0);
    ASSERT_NE(LLIST_Init(), nullptr);
    EXPECT_EQ(hiddenTexts(), 1);
}

}  // namespace
