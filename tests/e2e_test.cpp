/*
 * Starts the real program as a child process and checks how it ends: a window manager's close
 * request gives status zero and no standard output, with or without a resource directory, while an
 * unreachable display gives status one, an error message and no .korvu under the home directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {

TEST_F(ProgramTest, WindowManagerCloseEndsWithStatusZero)
{
    Program korvu(named(), env());
    Window window = waitForMainWindow();
    // Without a main window there is nothing to close, so the test stops here and shows what the
    // program wrote to standard error.
    ASSERT_NE(window, 0u) << korvu.err();
    EXPECT_TRUE(korvu.running());
    sendDeleteWindow(display_, window);
    EXPECT_EQ(korvu.wait(), 0) << korvu.err();
    EXPECT_EQ(korvu.out(), "");
}

TEST_F(ProgramTest, WithResourceFileTheWindowComesUpTheSame)
{
    Program korvu(named(), env({{"XAPPLRESDIR", KORVU_RESOURCE_DIR}}));
    Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << korvu.err();
    sendDeleteWindow(display_, window);
    EXPECT_EQ(korvu.wait(), 0);
}

TEST_F(ProgramTest, NoReachableDisplayEndsWithStatusOne)
{
    // The display is one no server answers on, so the program must give up before its window comes
    // up.
    Program korvu({}, env({{"DISPLAY", ":64999"}}));
    EXPECT_EQ(korvu.wait(), 1);
    EXPECT_EQ(korvu.out(), "");
    EXPECT_NE(korvu.err(), "");
    EXPECT_FALSE(std::filesystem::exists(home_ + "/.korvu"));
}

}  // namespace
