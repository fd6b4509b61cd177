// The spool file in a directory that every user may write to: a name there
// may be another user's plant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <Xm/ToggleB.h>

#include "app.h"
#include "db.h"
#include "support.h"
#include "tavin.h"

namespace fs = std::filesystem;

namespace {

const uid_t kNobody = 65534;
const char* const kTable = "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n";

class SharedDirectoryTest : public ConnectedAppTest {
protected:
    void SetUp() override
    {
        ConnectedAppTest::SetUp();
        if (HasFatalFailure())
            return;
        if (geteuid() != 0)
            GTEST_SKIP() << "files of another user can only be made by root";
        XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
        victim_ = home_ + "/victim.txt";
        std::ofstream(victim_) << "precious";
    }

    // A directory of this mode and owner; 01777 is shared, as /tmp is.
    std::string directory(const std::string& name, mode_t mode, uid_t owner) const
    {
        const std::string dir = home_ + "/" + name;
        fs::create_directory(dir);
        EXPECT_EQ(chmod(dir.c_str(), mode), 0);
        EXPECT_EQ(chown(dir.c_str(), owner, owner), 0);
        return dir;
    }
    static void link(const std::string& target, const std::string& path, uid_t owner)
    {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
    }
    static void file(const std::string& path, uid_t owner)
    {
        std::ofstream(path) << "planted";
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    }

    std::string victim_;
};

struct Plant {
    std::string spool;     // the spool path
    std::string receiver;  // the file that gets the table; empty: refused
    std::string planted;   // a file planted with "planted" in it, or none
};

// In a shared directory a link is followed only when the user or the
// directory's owner owns it, and an existing file is opened only when it is
// the user's; elsewhere links are followed and files opened as ever.
TEST_F(SharedDirectoryTest, AnotherUsersLinkOrFileThereIsRefused)
{
    const uid_t me = geteuid();
    const struct {
        const char* what;
        std::function<Plant(const std::string& name)> make;
    } cases[] = {
        {"another user's link",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             link(victim_, s, kNobody);
             return Plant{s, "", ""};
         }},
        {"another user's file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             file(s, kNobody);
             return Plant{s, "", s};
         }},
        {"the directory owner's file, not the user's",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, kNobody) + "/spool.txt";
             file(s, kNobody);
             return Plant{s, "", s};
         }},
        {"another user's link to a directory on the path",
         [&](const std::string& name) {
             const std::string mine = directory(name + "-mine", 0700, me);
             const std::string d = directory(name, 01777, me);
             link(mine, d + "/sub", kNobody);
             return Plant{d + "/sub/spool.txt", "", ""};
         }},
        {"the user's link to another user's link in a second shared directory",
         [&](const std::string& name) {
             const std::string second = directory(name + "-second", 01777, me) + "/spool.txt";
             link(victim_, second, kNobody);
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             link(second, s, me);
             return Plant{s, "", ""};
         }},
        {"the directory owner's link",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, kNobody) + "/spool.txt";
             link(victim_, s, kNobody);
             return Plant{s, victim_, ""};
         }},
        {"the user's own link, relative",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             link("../victim.txt", s, me);
             return Plant{s, victim_, ""};
         }},
        {"the user's own file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             file(s, me);
             return Plant{s, s, s};
         }},
        {"a new file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             return Plant{s, s, ""};
         }},
        {"another user's link outside a shared directory",
         [&](const std::string& name) {
             const std::string s = directory(name, 0777, me) + "/spool.txt";
             link(victim_, s, kNobody);
             return Plant{s, victim_, ""};
         }},
        {"another user's file outside a shared directory",
         [&](const std::string& name) {
             const std::string s = directory(name, 0777, me) + "/spool.txt";
             file(s, kNobody);
             return Plant{s, s, s};
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(victim_) << "precious";
        const Plant p = c.make("case" + std::to_string(n++));
        if (HasFatalFailure())
            return;
        spool_file = p.spool;
        const std::string pane = run("select 1 as a");
        if (p.receiver.empty()) {
            EXPECT_EQ(pane, "Error opening/creating file: " + p.spool + "\n");
        } else {
            EXPECT_EQ(pane, "Query finished.\n");
            EXPECT_EQ(readFile(p.receiver), kTable);
        }
        if (p.receiver != victim_) {
            EXPECT_EQ(readFile(victim_), "precious");
        }
        if (!p.planted.empty() && p.receiver != p.planted) {
            EXPECT_EQ(readFile(p.planted), "planted");
        }
    }
}

// Outside a shared directory the file is opened as ever: a device is
// written to, a directory or a missing directory is refused.
TEST_F(SharedDirectoryTest, OtherTargetsAreOpenedAsEver)
{
    const std::string dir = directory("plain", 0755, geteuid());
    const struct {
        std::string spool;
        const char* pane;
    } cases[] = {
        {"/dev/null", "Query finished.\n"},
        {dir, nullptr},
        {dir + "/", nullptr},
        {dir + "/missing/spool.txt", nullptr},
        {dir + "/spool.txt/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spool);
        spool_file = c.spool;
        EXPECT_EQ(run("select 1 as a"), c.pane != nullptr ? c.pane : "Error opening/creating file: " + c.spool + "\n");
    }
    EXPECT_FALSE(fs::exists(dir + "/spool.txt"));
}

}  // namespace
