#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "app.h"
#include "db.h"
#include "tavin.h"

namespace {

using BusyStateTest = AppTest;

// The watch cursor belongs to the display it is shown on: once that
// display is closed, a later busy period on another one must not use it.
TEST_F(BusyStateTest, WorksOnTheDisplayOfEachStart)
{
    startApp();
    DB_Grab();
    DB_UnGrab();
    XtCloseDisplay(XtDisplay(AppWidgetsPtr->toplevel));

    startApp();
    Display* display = XtDisplay(AppWidgetsPtr->toplevel);
    static int errors;
    errors = 0;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++errors;
        return 0;
    });
    DB_Grab();
    XSync(display, False);
    EXPECT_TRUE(buttonGrabbed(XtWindow(AppWidgetsPtr->mainwin)));
    DB_UnGrab();
    XSync(display, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(errors, 0);
}

}  // namespace
