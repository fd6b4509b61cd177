#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "session.h"
#include "support.h"

namespace {

// The toolkit converts a pane's selection for other programs and for the
// copy key in memory of its own, and ends the program where it cannot have
// it. The program runs with no limit on its address space at first; the
// test lowers the soft limit while the hard one stays, so it can be lifted.
class SelectionUnderALimitTest : public SessionTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator ends the program where an allocation would fail";
#endif
        SessionTest::SetUp();
    }

    // From now on the program can map only `extra` bytes more than it has.
    void limit(rlim_t extra) const
    {
        long pages = 0;
        std::ifstream("/proc/" + std::to_string(korvu_->pid()) + "/statm") >> pages;
        setLimit(static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extra);
    }
    void lift() const { setLimit(RLIM_INFINITY); }

private:
    void setLimit(rlim_t soft) const
    {
        const rlimit limit = {soft, RLIM_INFINITY};
        ASSERT_EQ(prlimit(korvu_->pid(), RLIMIT_AS, &limit, nullptr), 0);
    }
};

TEST_F(SelectionUnderALimitTest, ASelectionTooBigToConvertIsRefusedAndTheProgramGoesOn)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string sql = "select repeat('x', 1000) from generate_series(1, 1000)";
    execute(sql);
    // Once the table is there, all of it is selected, a million characters.
    // Not converted yet: the toolkit keeps memory from a conversion for
    // the next one.
    ASSERT_TRUE(waitUntil([&] {
        click(panes_.second);
        xdotool(x_.name(), {"key", "ctrl+End", "shift+Left", "shift+Left", "shift+Left"});
        return selectionText(x_.display(), XA_PRIMARY, 1) == "x\n\n";
    }));
    xdotool(x_.name(), {"key", "ctrl+slash"});
    const Atom clipboard = XInternAtom(x_.display(), "CLIPBOARD", False);

    limit(16 << 20);
    // Another program gets nothing.
    EXPECT_EQ(selectionText(x_.display(), XA_PRIMARY, 1), "");
    ASSERT_TRUE(korvu_->running()) << korvu_->err();
    // The copy key gets the memory message.
    xdotool(x_.name(), {"key", "ctrl+Insert"});
    const Window error = waitForDialog(x_.display(), "Error", main_);
    ASSERT_NE(error, 0u) << korvu_->err();
    typeKeys(x_.display(), error, {"Return"});
    EXPECT_TRUE(waitForUnmap(x_.display(), error));

    // Under the same limit, the first line still goes, as PRIMARY and by the
    // copy key.
    xdotool(x_.name(), {"key", "ctrl+Home", "shift+End", "ctrl+Insert"});
    const std::string line = "QUERY: " + sql + ";";
    EXPECT_EQ(selectionText(x_.display()), line);
    EXPECT_EQ(selectionText(x_.display(), clipboard), line);

    lift();
    const std::string table = pane();
    EXPECT_GT(table.size(), 1000000u);
    EXPECT_EQ(table.compare(0, line.size() + 1, line + "\n"), 0);
    close();
}

}  // namespace
