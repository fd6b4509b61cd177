#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {

// Runs the real binary on the test display with an empty HOME of its own.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/korvu-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home_ = dir;
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "the tests need an X display";
    }
    void TearDown() override
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const
    {
        extra.emplace("HOME", home_);
        extra.emplace("XAPPLRESDIR", "");
        return extra;
    }

    // The toolkit's -name option, unique to this test process.
    std::vector<std::string> named(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"-name", instance()});
        return args;
    }
    std::string instance() const { return "korvu" + std::to_string(getpid()); }
    Window waitForMainWindow(const std::string& title = "KORVU - scratch") const
    {
        return waitForWindow(display_, title, instance());
    }

    std::string home_;
    Display* display_ = nullptr;
};

TEST_F(ProgramTest, WindowManagerCloseEndsWithStatusZero)
{
    Program korvu(named(), env());
    Window window = waitForMainWindow();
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
    Program korvu({}, env({{"DISPLAY", ":64999"}}));
    EXPECT_EQ(korvu.wait(), 1);
    EXPECT_EQ(korvu.out(), "");
    EXPECT_NE(korvu.err(), "");
    EXPECT_FALSE(std::filesystem::exists(home_ + "/.korvu"));
}

}  // namespace
