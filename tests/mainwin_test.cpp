/*
 * Checks the main window the program builds at start: its first state, the widgets stored in
 * AppWidgetsPtr against their names and classes, the Motif main window's areas, the two text
 * panes' settings, the button bar's form attachments and the icon shell. Every test except those
 * of ResourceFileTest uses StartedAppTest and calls no startApp of its own, so it reads a window
 * that is already realized. ResourceFileTest adds the program's resource file before starting, so
 * labels come from resources rather than widget names.
 */
#include <gtest/gtest.h>

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MainW.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>

#include "app.h"
#include "db.h"
#include "llist.h"
#include "tavin.h"

namespace {

using MainWindowTest = StartedAppTest;

TEST_F(MainWindowTest, StartsOnAnEmptyScratchBufferWithoutConnection)
{
    EXPECT_EQ(title(), "KORVU - scratch");
    EXPECT_EQ(editText(), "");
    EXPECT_EQ(resultText(), "");
    // Exactly one buffer exists, and it is the current one; LLIST_Get is asked for index 1, not 0.
    EXPECT_EQ(LLIST_Count(), 1);
    EXPECT_EQ(buffer_curr, LLIST_Get(1));
    EXPECT_EQ(buffer_curr->name, "scratch");
    EXPECT_EQ(DB_ChkModBuffers(), 0);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(db, nullptr);
    EXPECT_TRUE(XtIsRealized(AppWidgetsPtr->toplevel));
}

TEST_F(MainWindowTest, WidgetTableHoldsTheNamedWidgetsOfTheirClasses)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    // Pairs a stored widget with the path find() should resolve and the class it should have; a
    // null class skips the class check.
    struct Slot {
        Widget widget;
        const char* path;
        WidgetClass cls;
    };
    const Slot slots[] = {
        {w->mainwin, "main", xmMainWindowWidgetClass},
        {w->btnbar, "main.btnbar", xmFormWidgetClass},
        {w->btnnew, "main.btnbar.btnnew", xmPushButtonWidgetClass},
        {w->btnopen, "main.btnbar.btnopen", xmPushButtonWidgetClass},
        {w->btnsave, "main.btnbar.btnsave", xmPushButtonWidgetClass},
        {w->btnprint, "main.btnbar.btnprint", xmPushButtonWidgetClass},
        {w->btnexe, "main.btnbar.btnexe", xmPushButtonWidgetClass},
        {w->btnspool, "main.btnbar.btnspool", xmPushButtonWidgetClass},
        {w->btnconnect, "main.btnbar.btnconnect", xmPushButtonWidgetClass},
        {w->pane, "main.pane", xmPanedWindowWidgetClass},
        {w->sqlwindow, "main.pane.sqlwindowSW.sqlwindow", xmTextWidgetClass},
        {w->resultwindow, "main.pane.resultwindowSW.resultwindow", xmTextWidgetClass},
        {w->msgframe, "main.msgframe", xmFrameWidgetClass},
        {w->message, "main.msgframe.message", xmLabelWidgetClass},
        {w->menubar, "main.menu", nullptr},
    };
    for (const Slot& s : slots) {
        // find must return the very pointer kept in the table, not just a widget of that name; the
        // path tags any failure.
        EXPECT_EQ(find(s.path), s.widget) << s.path;
        if (s.cls != nullptr) {
            EXPECT_EQ(XtClass(s.widget), s.cls) << s.path;
        }
    }
    // The edit pane sits inside a scrolled window, which is the "sqlwindowSW" step in its path.
    EXPECT_EQ(XtClass(XtParent(w->sqlwindow)), xmScrolledWindowWidgetClass);
    EXPECT_EQ(XtClass(w->toplevel), applicationShellWidgetClass);
}

TEST_F(MainWindowTest, MainWindowAreasAndPaneOrder)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    Widget menuBar, command, work, message;
    // Starting at True means the False check passes only if the resource was actually read as
    // False.
    Boolean separator = True;
    // One call reads all five main window resources; the list must end with nullptr.
    XtVaGetValues(w->mainwin, XmNmenuBar, &menuBar, XmNcommandWindow, &command, XmNworkWindow, &work,
                  XmNmessageWindow, &message, XmNshowSeparator, &separator, nullptr);
    EXPECT_EQ(menuBar, w->menubar);
    EXPECT_EQ(command, w->btnbar);
    EXPECT_EQ(work, w->pane);
    EXPECT_EQ(message, w->msgframe);
    EXPECT_FALSE(separator);

    Position editY, resultY;
    // The scrolled window parents are compared, since each text widget's own y is relative to its
    // scrolled window.
    XtVaGetValues(XtParent(w->sqlwindow), XmNy, &editY, nullptr);
    XtVaGetValues(XtParent(w->resultwindow), XmNy, &resultY, nullptr);
    EXPECT_LT(editY, resultY);
}

TEST_F(MainWindowTest, ResultPaneIsReadOnlyAndEditPaneIsEditable)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    Boolean editable, cursorVisible, autoShow;
    int mode;
    XtVaGetValues(w->resultwindow, XmNeditable, &editable, XmNcursorPositionVisible, &cursorVisible,
                  XmNautoShowCursorPosition, &autoShow, XmNeditMode, &mode, nullptr);
    EXPECT_FALSE(editable);
    EXPECT_FALSE(cursorVisible);
    EXPECT_FALSE(autoShow);
    // The result pane is read-only but still multi-line.
    EXPECT_EQ(mode, XmMULTI_LINE_EDIT);
    XtVaGetValues(w->sqlwindow, XmNeditable, &editable, XmNeditMode, &mode, nullptr);
    EXPECT_TRUE(editable);
    EXPECT_EQ(mode, XmMULTI_LINE_EDIT);
}

TEST_F(MainWindowTest, ButtonBarRowAttachments)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    // Attachment resources are unsigned char and offsets int, matching what XtVaGetValues writes
    // into them.
    unsigned char top, bottom, left, right;
    int topOffset, leftOffset;
    XtVaGetValues(w->btnnew, XmNtopAttachment, &top, XmNbottomAttachment, &bottom, XmNleftAttachment, &left,
                  XmNrightAttachment, &right, XmNtopOffset, &topOffset, XmNleftOffset, &leftOffset, nullptr);
    // btnnew is the anchor: pinned to the form's top-left corner with 5-pixel offsets and free on
    // its right and bottom.
    EXPECT_EQ(top, XmATTACH_FORM);
    EXPECT_EQ(bottom, XmATTACH_NONE);
    EXPECT_EQ(left, XmATTACH_FORM);
    EXPECT_EQ(right, XmATTACH_NONE);
    EXPECT_EQ(topOffset, 5);
    EXPECT_EQ(leftOffset, 5);

    // Left-to-right order of the bar; each entry after the first is attached to the one before it.
    Widget row[] = {w->btnnew, w->btnopen, w->btnsave, w->btnprint, w->btnexe, w->btnspool, w->btnconnect};
    // Starts at 1 because btnnew is checked above; 7 is the count of entries in row.
    for (size_t i = 1; i < 7; ++i) {
        Widget topWidget, bottomWidget, leftWidget;
        XtVaGetValues(row[i], XmNtopAttachment, &top, XmNtopWidget, &topWidget, XmNbottomAttachment, &bottom,
                      XmNbottomWidget, &bottomWidget, XmNleftAttachment, &left, XmNleftWidget, &leftWidget,
                      XmNrightAttachment, &right, nullptr);
        // Top and bottom follow btnnew's edges, so every button shares the anchor's row.
        EXPECT_EQ(top, XmATTACH_OPPOSITE_WIDGET);
        EXPECT_EQ(topWidget, w->btnnew);
        EXPECT_EQ(bottom, XmATTACH_OPPOSITE_WIDGET);
        EXPECT_EQ(bottomWidget, w->btnnew);
        EXPECT_EQ(left, XmATTACH_WIDGET);
        EXPECT_EQ(leftWidget, row[i - 1]);
        EXPECT_EQ(right, XmATTACH_NONE);
        Position x, previousX;
        XtVaGetValues(row[i], XmNx, &x, nullptr);
        XtVaGetValues(row[i - 1], XmNx, &previousX, nullptr);
        // x must grow strictly, so the attachments really lay the buttons out left to right.
        EXPECT_GT(x, previousX);
    }
}

TEST_F(MainWindowTest, WithoutResourcesWidgetsShowTheirNames)
{
    // With no resource file the message label shows its widget name.
    EXPECT_EQ(messageLine(), "message");
    unsigned char type;
    XtVaGetValues(AppWidgetsPtr->btnexe, XmNlabelType, &type, nullptr);
    // btnexe is set to a pixmap label, yet its label string still falls back to the widget name.
    EXPECT_EQ(type, XmPIXMAP);
    EXPECT_EQ(labelText(AppWidgetsPtr->btnexe), "btnexe");
}

TEST_F(MainWindowTest, IconShellHoldsTheIconPicture)
{
    Widget iconWindowOwner = nullptr;
    Window iconWindow = 0;
    // The icon window is reached through the toplevel's XmNiconWindow and then mapped back to its
    // widget.
    XtVaGetValues(AppWidgetsPtr->toplevel, XmNiconWindow, &iconWindow, nullptr);
    ASSERT_NE(iconWindow, 0u);
    iconWindowOwner = XtWindowToWidget(XtDisplay(AppWidgetsPtr->toplevel), iconWindow);
    ASSERT_NE(iconWindowOwner, nullptr);
    EXPECT_STREQ(XtName(iconWindowOwner), "icon_shell");
    Widget button = XtNameToWidget(iconWindowOwner, "button");
    ASSERT_NE(button, nullptr);
    unsigned char type;
    Pixmap pixmap;
    XtVaGetValues(button, XmNlabelType, &type, XmNlabelPixmap, &pixmap, nullptr);
    EXPECT_EQ(type, XmPIXMAP);
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    // XGetGeometry on a pixmap reports its size; the icon picture is 59 by 49 pixels.
    ASSERT_TRUE(XGetGeometry(XtDisplay(button), pixmap, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 59u);
    EXPECT_EQ(height, 49u);
    // Starts at True so the False check needs a real read; the icon shell is not mapped on its
    // own.
    Boolean mapped = True;
    XtVaGetValues(iconWindowOwner, XmNmappedWhenManaged, &mapped, nullptr);
    EXPECT_FALSE(mapped);
}

class ResourceFileTest : public AppTest {
protected:
    void SetUp() override
    {
        // useResourceFile runs after the base SetUp and before startApp, so the program is started
        // with the resource file in place.
        AppTest::SetUp();
        useResourceFile();
        startApp();
    }
};

TEST_F(ResourceFileTest, GivesHumanLabels)
{
    EXPECT_EQ(labelText(find("*file")), "File");
    EXPECT_EQ(labelText(find("*executeqy")), "Execute");
    EXPECT_EQ(labelText(AppWidgetsPtr->btnexe), "Execute");
    // The window title is unchanged by the resources.
    EXPECT_EQ(title(), "KORVU - scratch");
}

}  // namespace
