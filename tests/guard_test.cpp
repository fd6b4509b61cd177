#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include <Xm/MessageB.h>
#include <Xm/PushB.h>

#include "app.h"
#include "callback.h"
#include "llist.h"
#include "tavin.h"

namespace {

int calls = 0;

KORVU_CALLBACK(OutOfMemoryCallback)
{
    ++calls;
    throw std::bad_alloc();
}

KORVU_CALLBACK(FailingCallback)
{
    ++calls;
    throw std::runtime_error("the action broke off");
}

// More than a string can hold: std::length_error, with the library's text.
KORVU_CALLBACK(TooLargeCallback)
{
    ++calls;
    std::string().reserve(std::string().max_size() + 1);
}

KORVU_CALLBACK(ThrowingANonExceptionCallback)
{
    ++calls;
    throw 42;
}

void* seenClientData = &calls;

void RecordingCallback(Widget, void* client_data, void*)
{
    seenClientData = client_data;
}

class GuardTest : public StartedAppTest {
protected:
    Widget button(CallbackProc callback)
    {
        Widget w = XtCreateManagedWidget("guarded", xmPushButtonWidgetClass, AppWidgetsPtr->btnbar, nullptr, 0);
        AddCallback(w, XmNactivateCallback, callback);
        return w;
    }
};

// A failure inside any callback is shown in the program's own words, never
// a library's, and the program goes on with its buffers, as after any other
// failed action.
TEST_F(GuardTest, AnExceptionInACallbackIsReportedAndTheBuffersStay)
{
    setEditText("unsaved work");
    type(" and more");
    LLIST_Node* shown = buffer_curr;
    const struct {
        const char* what;
        CallbackProc callback;
        const char* message;
    } cases[] = {{"bad_alloc", OutOfMemoryCallback, "Not enough memory to finish the action."},
                 {"length_error", TooLargeCallback, "Not enough memory to finish the action."},
                 {"another std::exception", FailingCallback, "The action could not be finished."},
                 {"no std::exception", ThrowingANonExceptionCallback, "The action could not be finished."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls = 0;
        activate(button(c.callback));
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(isShown(errorDialog()));
        EXPECT_EQ(dialogTitle(errorDialog()), "Error");
        EXPECT_EQ(messageText(errorDialog()), c.message);
        pressDialogButton(errorDialog(), XmDIALOG_OK_BUTTON);
    }
    EXPECT_EQ(buffer_curr, shown);
    EXPECT_EQ(editText(), "unsaved work and more");
    EXPECT_EQ(buffer_curr->modified, 1);
    activate(AppWidgetsPtr->btnnew);
    EXPECT_EQ(LLIST_Count(), 2);
}

// The callback itself is called as the toolkit would call it unguarded.
TEST_F(GuardTest, TheCallbackGetsNoClientData)
{
    Widget w = button(RecordingCallback);
    activate(w);
    EXPECT_EQ(seenClientData, nullptr);
}

}  // namespace
