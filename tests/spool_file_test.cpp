// Where the spool file and saved files go: a name in a directory that every
// user may write to may be another user's plant; elsewhere the spool file
// opens as fopen's "w+" does, descriptors included.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Xm/ToggleB.h>

#include "app.h"
#include "db.h"
#include "filesystem.h"
#include "llist.h"
#include "session.h"
#include "support.h"
#include "tavin.h"

namespace fs = std::filesystem;

namespace {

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
    std::string path;     // the spool file, or the name saved under
    std::string receiver; // the file that gets the table or the text; empty: refused
    std::string planted;  // a file planted with "planted" in it, or none
};

// In a shared directory a link is followed only when the user or the
// directory's owner owns it, and a file with more than one name is not
// written; the spool file also refuses an existing file that is not the
// user's. Elsewhere links are followed and files written as ever.
TEST_F(SharedDirectoryTest, AnotherUsersLinkOrFileThereIsRefused)
{
    const uid_t me = geteuid();
    const struct {
        const char* what;
        std::function<Plant(const std::string& name)> make;
        bool savedOver;  // Save As writes the spool file's refused plant
    } cases[] = {
        {"another user's link",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             link(victim_, s, kNobody);
             return Plant{s, "", ""};
         },
         false},
        {"another user's file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             file(s, kNobody);
             return Plant{s, "", s};
         },
         true},
        {"the directory owner's file, not the user's",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, kNobody) + "/spool.txt";
             file(s, kNobody);
             return Plant{s, "", s};
         },
         true},
        {"another user's link to a directory on the path",
         [&](const std::string& name) {
             const std::string mine = directory(name + "-mine", 0700, me);
             const std::string d = directory(name, 01777, me);
             link(mine, d + "/sub", kNobody);
             return Plant{d + "/sub/spool.txt", "", ""};
         },
         false},
        {"the user's link to another user's link in a second shared directory",
         [&](const std::string& name) {
             const std::string second = directory(name + "-second", 01777, me) + "/spool.txt";
             link(victim_, second, kNobody);
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             link(second, s, me);
             return Plant{s, "", ""};
         },
         false},
        {"a hard link to the user's file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             EXPECT_EQ(::link(victim_.c_str(), s.c_str()), 0);
             return Plant{s, "", ""};
         },
         false},
        {"the directory owner's link",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, kNobody) + "/spool.txt";
             link(victim_, s, kNobody);
             return Plant{s, victim_, ""};
         },
         false},
        {"the user's own link, relative",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             link("../victim.txt", s, me);
             return Plant{s, victim_, ""};
         },
         false},
        {"the user's own file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             file(s, me);
             return Plant{s, s, s};
         },
         false},
        {"a new file",
         [&](const std::string& name) {
             const std::string s = directory(name, 01777, me) + "/spool.txt";
             return Plant{s, s, ""};
         },
         false},
        {"another user's link outside a shared directory",
         [&](const std::string& name) {
             const std::string s = directory(name, 0777, me) + "/spool.txt";
             link(victim_, s, kNobody);
             return Plant{s, victim_, ""};
         },
         false},
        {"another user's file outside a shared directory",
         [&](const std::string& name) {
             const std::string s = directory(name, 0777, me) + "/spool.txt";
             file(s, kNobody);
             return Plant{s, s, s};
         },
         false},
        {"a hard link to the user's file outside a shared directory",
         [&](const std::string& name) {
             const std::string s = directory(name, 0777, me) + "/spool.txt";
             EXPECT_EQ(::link(victim_.c_str(), s.c_str()), 0);
             return Plant{s, victim_, ""};
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool spooling : {true, false}) {
            SCOPED_TRACE(spooling ? "spooling" : "Save As");
            std::ofstream(victim_) << "precious";
            Plant p = c.make("case" + std::to_string(n++));
            if (HasFatalFailure())
                return;
            if (!spooling && c.savedOver)
                p.receiver = p.planted;
            std::string wanted;
            if (spooling) {
                spool_file = p.path;
                wanted = kTable;
                const std::string pane = run("select 1 as a");
                EXPECT_EQ(pane, p.receiver.empty() ? "Error opening/creating file: " + p.path + "\n"
                                                   : "Query finished.\n");
            } else {
                wanted = "saved text";
                setEditText(wanted);
                buffer_curr->name = p.path;
                EXPECT_EQ(DB_SaveFile(buffer_curr), p.receiver.empty() ? 0 : 1);
                if (p.receiver.empty()) {
                    EXPECT_EQ(messageText(errorDialog()), "Error opening: " + p.path);
                }
            }
            if (!p.receiver.empty()) {
                EXPECT_EQ(readFile(p.receiver), wanted);
            }
            if (p.receiver != victim_) {
                EXPECT_EQ(readFile(victim_), "precious");
            }
            if (!p.planted.empty() && p.receiver != p.planted) {
                EXPECT_EQ(readFile(p.planted), "planted");
            }
        }
    }
}

// The name is free when it is looked at and taken by another user's file
// before the spool file is made there: that file must not get the table.
// Another user moves a file in and out of the name all the while.
TEST_F(SharedDirectoryTest, AFilePlantedWhileTheSpoolFileIsMadeIsNotWritten)
{
    ASSERT_EQ(chmod(home_.c_str(), 0711), 0);
    const std::string dir = directory("race", 01777, geteuid());
    const std::string spool = dir + "/spool.txt", aside = dir + "/aside.txt";
    file(aside, kNobody);
    pid_t mover = fork();
    ASSERT_GE(mover, 0);
    if (mover == 0) {
        if (setuid(kNobody) == 0)
            for (;;) {
                rename(aside.c_str(), spool.c_str());
                rename(spool.c_str(), aside.c_str());
            }
        _exit(1);
    }
    spool_file = spool;
    PgResult result(PQexec(db, "select 1 as a"));
    struct stat st{};
    for (int i = 0; i < 20000; ++i) {
        DB_PrintTuples("select 1 as a", result.get(), spool.c_str(), 1, 1, 0, 12, 0);
        // The spool file made in between keeps the mover from moving in.
        if (lstat(spool.c_str(), &st) == 0 && st.st_uid != kNobody)
            unlink(spool.c_str());
    }
    kill(mover, SIGKILL);
    waitpid(mover, nullptr, 0);
    const std::string planted = lstat(aside.c_str(), &st) == 0 ? aside : spool;
    EXPECT_EQ(readFile(planted), "planted");
}

// Between the look and the open, another user's file takes the spool
// name, here by a mount on it: it is on another disk, under the same inode
// number as the user's own file that was looked at (each tmpfs numbers its
// files from the start), and must not be written.
TEST_F(SharedDirectoryTest, AFileSwappedInFromAnotherDiskIsNotWritten)
{
    TestMount shared("tmpfs", home_ + "/shared", "tmpfs", 0, "size=64k,mode=1777");
    TestMount other("tmpfs", home_ + "/other", "tmpfs", 0, "size=64k");
    if (!shared.mounted() || !other.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string spool = home_ + "/shared/spool.txt", theirs = home_ + "/other/theirs.txt";
    file(spool, geteuid());
    file(theirs, kNobody);
    struct stat mine{}, planted{};
    ASSERT_EQ(stat(spool.c_str(), &mine), 0);
    ASSERT_EQ(stat(theirs.c_str(), &planted), 0);
    ASSERT_EQ(mine.st_ino, planted.st_ino);
    ASSERT_NE(mine.st_dev, planted.st_dev);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            BindMount swapped(theirs, spool);
    });
    PgResult result(PQexec(db, "select 1 as a"));
    for (int i = 0; i < 3000 && readFile(theirs) == "planted"; ++i)
        DB_PrintTuples("select 1 as a", result.get(), spool.c_str(), 1, 1, 0, 12, 0);
    stop = true;
    swapper.join();
    EXPECT_EQ(readFile(theirs), "planted");
    EXPECT_EQ(readFile(spool), "a           \n------------\n1           \n\n");
}

// Outside a shared directory the file is opened as ever: a device is
// written to; a directory, a missing directory, a socket and a loop of
// links are refused.
TEST_F(SharedDirectoryTest, OtherTargetsAreOpenedAsEver)
{
    const std::string dir = directory("plain", 0755, geteuid());
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir + "/b").c_str()), 0);
    const struct {
        std::string spool;
        const char* pane;
    } cases[] = {
        {"/dev/null", "Query finished.\n"},
        {dir, nullptr},
        {dir + "/", nullptr},
        {dir + "/missing/spool.txt", nullptr},
        {dir + "/spool.txt/", nullptr},
        {"/dev/fd/" + std::to_string(sockets[0]), nullptr},
        {dir + "/a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spool);
        spool_file = c.spool;
        EXPECT_EQ(run("select 1 as a"), c.pane != nullptr ? c.pane : "Error opening/creating file: " + c.spool + "\n");
    }
    EXPECT_FALSE(fs::exists(dir + "/spool.txt"));
    close(sockets[0]);
    close(sockets[1]);
}

// A pipe or a FIFO gets the whole table, however slowly it is read; a
// FIFO that nobody reads is refused at once, as nothing would ever take
// the rows.
class SpoolToAPipeTest : public ConnectedAppTest {
protected:
    void SetUp() override
    {
        ConnectedAppTest::SetUp();
        if (HasFatalFailure())
            return;
        XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
        // More than a pipe holds.
        spool_file = home_ + "/plain.txt";
        ASSERT_EQ(run(kLargeTable), "Query finished.\n");
        table_ = readFile(spool_file);
        ASSERT_GT(table_.size(), 200000u);
    }

    // Spools the table to `path` while `reader` reads it; what it got.
    std::string spoolTo(const std::string& path, SlowReader& reader, int writer = -1)
    {
        spool_file = path;
        EXPECT_EQ(run(kLargeTable), "Query finished.\n");
        if (writer >= 0)
            close(writer);
        return reader.finish();
    }

    static constexpr const char* kLargeTable = "select repeat('x', 1000) as a from generate_series(1, 250)";
    std::string table_;
};

TEST_F(SpoolToAPipeTest, ThePipeGetsTheWholeTable)
{
    {
        SCOPED_TRACE("/dev/fd/N of a pipe");
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        SlowReader reader(p[0]);
        EXPECT_TRUE(sameText(spoolTo("/dev/fd/" + std::to_string(p[1]), reader, p[1]), table_));
    }
    {
        SCOPED_TRACE("/dev/stdout on a pipe");
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        SlowReader reader(p[0]);
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
        spool_file = "/dev/stdout";
        const std::string pane = run(kLargeTable);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        EXPECT_EQ(pane, "Query finished.\n");
        EXPECT_TRUE(sameText(reader.finish(), table_));
    }
    {
        SCOPED_TRACE("a FIFO");
        const std::string fifo = home_ + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        SlowReader reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        EXPECT_TRUE(sameText(spoolTo(fifo, reader), table_));
    }
}

// A reader that goes away mid-table ends the spool with an error in the
// pane, not the program with a SIGPIPE; the next statement runs.
TEST_F(SpoolToAPipeTest, AReaderThatGoesAwayEndsTheSpoolWithAnError)
{
    const std::string fifo = home_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SlowReader reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 16384);
    spool_file = fifo;
    EXPECT_EQ(run(kLargeTable), "Error closing file: " + fifo + "\n");
    const std::string got = reader.finish();
    EXPECT_LT(got.size(), table_.size());
    EXPECT_EQ(got, table_.substr(0, got.size()));

    spool_file = home_ + "/plain.txt";
    EXPECT_EQ(run(kLargeTable), "Query finished.\n");
    EXPECT_TRUE(sameText(readFile(spool_file), table_));
}

// A table that would take the spool file past the user's size limit ends
// the spool with an error, not the program with a SIGXFSZ.
TEST_F(SpoolToAPipeTest, ATablePastTheFileSizeLimitEndsTheSpoolWithAnError)
{
    spool_file = home_ + "/limited.txt";
    {
        FileSizeLimit limit(100000);
        EXPECT_EQ(run(kLargeTable), "Error closing file: " + spool_file + "\n");
    }
    EXPECT_EQ(run(kLargeTable), "Query finished.\n");
    EXPECT_TRUE(sameText(readFile(spool_file), table_));
}

TEST_F(SpoolToAPipeTest, AFifoWithoutAReaderIsRefusedAtOnce)
{
    const std::string fifo = home_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    spool_file = fifo;
    EXPECT_EQ(run("select 1 as a"), "Error opening/creating file: " + fifo + "\n");
}

// The real program, its standard output a pipe, spooling to /dev/stdout:
// the table goes down the pipe.
using SpoolToStandardOutputTest = SessionTest;

TEST_F(SpoolToStandardOutputTest, TheTableArrivesOnThePipe)
{
    writeOptionsFile("postgres\nlocalhost\n5432\nlpr\n/dev/stdout\n12\n0\n1\n1\n0\n");
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    SlowReader reader(p[0]);
    EXPECT_EQ(run("select 1 as a", {ProgramStreams::kDefault, p[1]}), "Query finished.\n");
    ::close(p[1]);
    EXPECT_EQ(reader.finish(), "a           \n------------\n1           \n\n");
}

}  // namespace
