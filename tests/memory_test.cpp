#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <Xm/ToggleB.h>

#include "app.h"
#include "db.h"
#include "llist.h"
#include "support.h"
#include "tavin.h"

namespace {

const char* const kNoMemory = "Not enough memory for the result.\n";

// While it lives, the process can map only `extra` bytes more than it has.
class MemoryLimit {
public:
    explicit MemoryLimit(size_t extra)
    {
        getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extra;
        EXPECT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    ~MemoryLimit() { setrlimit(RLIMIT_AS, &saved_); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

private:
    rlimit saved_;
};

// One row of a thousand columns at the widest column width: its heading
// line alone is a hundred megabytes.
std::string wideSelect()
{
    std::string sql = "select 1 as c0";
    for (int i = 1; i < 1000; ++i)
        sql += ", 1 as c" + std::to_string(i);
    return sql;
}

class OutOfMemoryTest : public ConnectedAppTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator ends the program where an allocation would fail";
#endif
        ConnectedAppTest::SetUp();
    }
};

TEST_F(OutOfMemoryTest, ATableTooLargeForMemoryIsReportedAndTheRunGoesOn)
{
    database_.exec("create table t (a int)");
    col_width = kMaxColWidth;
    LLIST_Node* first = buffer_curr;
    setEditText("kept text");
    activate(AppWidgetsPtr->btnnew);
    const std::string text = wideSelect() + "; insert into t values (1)";
    {
        MemoryLimit limit(48 << 20);
        execute(text);
    }
    EXPECT_EQ(resultText(), std::string(kNoMemory) + "INSERT 0 1\n\n");
    EXPECT_EQ(database_.value("select count(*) from t"), "1");
    EXPECT_EQ(editText(), text);
    EXPECT_EQ(LLIST_Count(), 2);
    buffer_curr = DB_SetBuffer(first);
    EXPECT_EQ(editText(), "kept text");

    col_width = 12;
    EXPECT_EQ(run("select 1 as a"), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
}

TEST_F(OutOfMemoryTest, ASpoolFileTooLargeForMemoryIsClosedAndReported)
{
    spool_file = home_ + "/spool.txt";
    XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
    col_width = kMaxColWidth;
    {
        MemoryLimit limit(48 << 20);
        execute(wideSelect());
    }
    EXPECT_EQ(resultText(), kNoMemory);

    col_width = 12;
    EXPECT_EQ(run("select 1 as a"), "Query finished.\n");
    EXPECT_EQ(readFile(spool_file), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
}

}  // namespace
