#include <gtest/gtest.h>

#include <sys/socket.h>

#include <X11/Xlib.h>

#include "app.h"
#include "db.h"
#include "support.h"
#include "tavin.h"

namespace {

int xErrors = 0;

int countError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// Whether the window still exists, as `display` sees it.
bool windowExists(Display* display, Window window)
{
    XErrorHandler previous = XSetErrorHandler(countError);
    XWindowAttributes attributes;
    Status found = XGetWindowAttributes(display, window, &attributes);
    XSetErrorHandler(previous);
    return found != 0;
}

using BusyStateTest = AppTest;

// The watch cursor belongs to the display it is shown on: once the server
// has let that connection go, a busy period on another display must not use
// it. The first connection is only shut down, not closed, so that the
// toolkit never meets a display it knew at the same address again.
TEST_F(BusyStateTest, WorksOnTheDisplayOfEachStart)
{
    startApp();
    DB_Grab();
    DB_UnGrab();
    Display* first = XtDisplay(AppWidgetsPtr->toplevel);
    const Window firstWindow = XtWindow(AppWidgetsPtr->mainwin);
    XSync(first, False);
    // A connection of its own sees when the server has freed the first
    // connection's resources: its windows are gone then.
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    shutdown(ConnectionNumber(first), SHUT_RDWR);
    EXPECT_TRUE(waitUntil([&] { return !windowExists(probe, firstWindow); }, 10));
    XCloseDisplay(probe);

    startApp();
    Display* display = XtDisplay(AppWidgetsPtr->toplevel);
    XErrorHandler previous = XSetErrorHandler(countError);
    xErrors = 0;
    DB_Grab();
    XSync(display, False);
    EXPECT_TRUE(buttonGrabbed(XtWindow(AppWidgetsPtr->mainwin)));
    DB_UnGrab();
    XSync(display, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(xErrors, 0);
}

}  // namespace
