/*
 * Runs the program as a separate process with chosen arguments, environment and options file, then
 * checks its exit status, its standard output and error, the options file afterwards and the
 * database backends it opened. Options that end the program are compared against fixed
 * expectations, while connection options are judged by counting backends in pg_stat_activity other
 * than the test's own. SilentServer listens on a Unix socket where libpq looks for a server but
 * never accepts by itself, so an attempt there would hang and the test can see afterwards whether
 * one was made. Programs left running are ended with the window manager's close message and must
 * then exit with status 0.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "pg.h"
#include "process.h"
#include "support.h"

namespace {

// Expected byte for byte on standard output after -h.
const char kUsage[] = "usage: korvu -D[database name] -H[host] -P[port] -h[help]\n";

// Database, host and port fill the first three lines; the seven lines after them are the same in
// every test.
std::string optionsText(const std::string& database, const std::string& host, const std::string& port)
{
    return database + "\n" + host + "\n" + port + "\nlpr\n/tmp/spool.txt\n12\n0\n0\n1\n1\n";
}

// Backends in the database other than the test's own connection.
int otherBackends(TestDatabase& database)
{
    // Excludes the test's own backend, so the count is 1 while the program holds its connection
    // and 0 once that has closed.
    return std::stoi(database.value(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"));
}

// Backends come and go apart from the program's process, so the count is polled until it matches
// or the time runs out.
bool waitForBackends(TestDatabase& database, int count, double seconds = 10)
{
    return waitUntil([&] { return otherBackends(database) == count; }, seconds);
}

// A socket where a server would listen that never answers: it shows
// whether anyone tried to connect.
class SilentServer {
public:
    // libpq looks for a server in a host directory at the socket file ".s.PGSQL." followed by the
    // port, so host dir and port 5999 lead here; non-blocking so that accept never waits.
    explicit SilentServer(const std::string& dir) : port_("5999")
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string path = dir + "/.s.PGSQL." + port_;
        // Copies at most one byte less than sun_path holds; the zeroed address leaves the last
        // byte as the terminator, and the path is printed if bind fails.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        // A backlog lets a client's connect complete in the kernel's queue with no accept, so the
        // client then waits for a greeting that never comes.
        EXPECT_EQ(listen(fd_, 8), 0);
    }
    ~SilentServer() { close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    const std::string& port() const { return port_; }
    bool wasCalled()
    {
        // With nothing queued the non-blocking accept fails with EAGAIN, meaning nobody connected;
        // a queued connection is taken and closed.
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0) {
            EXPECT_EQ(errno, EAGAIN);
            return false;
        }
        close(client);
        return true;
    }

private:
    int fd_ = -1;
    std::string port_;
};

class CommandLineTest : public ProgramTest {
protected:
    // A failed connection at start-up shows its error and leaves the
    // program up; the window manager's close then ends it with status 0.
    void expectConnectErrorThenCleanExit(Program& korvu)
    {
        // The main window must appear before the error dialog is searched for under it, for up to
        // 10 seconds.
        Window window = waitForMainWindow();
        ASSERT_NE(window, 0u) << korvu.err();
        EXPECT_NE(waitForDialog(display_, "Connect", window, 10), 0u) << "no Connect error dialog";
        EXPECT_TRUE(korvu.running());
        sendDeleteWindow(display_, window);
        EXPECT_EQ(korvu.wait(), 0) << korvu.err();
    }
};

// ---- Options that end the program ----

struct EndingCase {
    std::vector<std::string> args;
    // Expected exit status: 0 for help, 255 for an option error.
    int status;
    std::string out;
    std::string errHas;  // empty: nothing at all on standard error
};

// Options are taken in order and the first decisive one wins: "-h -x" prints the usage with status
// 0, "-x -h" fails with 255. Toolkit options such as -geometry, -xrm and -display are no bad
// options, but "-q" after them still is.
TEST_F(CommandLineTest, HelpAndBadOptionsEndTheProgram)
{
    // With DISPLAY unset, an empty string is passed as the argument of -display.
    const std::string display = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
    const EndingCase cases[] = {
        {{"-h"}, 0, kUsage, ""},
        {{"-h", "-x"}, 0, kUsage, ""},
        {{"-h", "-geometry", "300x200"}, 0, kUsage, ""},
        {{"-xrm", "*foo: bar", "-h"}, 0, kUsage, ""},
        {{"-display", display, "-h"}, 0, kUsage, ""},
        {{"-x"}, 255, "", "invalid option -- 'x'"},
        {{"-x", "-h"}, 255, "", "invalid option -- 'x'"},
        {{"-D"}, 255, "", "option requires an argument -- 'D'"},
        {{"-P", "5432", "-H"}, 255, "", "option requires an argument -- 'H'"},
        {{"-geometry", "300x200", "-q", "-h"}, 255, "", "invalid option -- 'q'"},
    };
    // They end only after the options file was read, and leave it alone.
    const std::string file = optionsText("sales", "/run/pg", "6543");
    writeOptionsFile(file);
    for (const EndingCase& c : cases) {
        // The arguments joined into one line to name the case in failure messages.
        std::string words;
        for (const std::string& a : c.args)
            words += " " + a;
        Program korvu(c.args, env());
        EXPECT_EQ(korvu.wait(), c.status) << words;
        EXPECT_EQ(korvu.out(), c.out) << words;
        if (c.errHas.empty())
            EXPECT_EQ(korvu.err(), "") << words;
        else
            EXPECT_NE(korvu.err().find(c.errHas), std::string::npos) << words << ": " << korvu.err();
        // Ending early must leave the options file exactly as written.
        EXPECT_EQ(readOptionsFile(), file) << words;
    }
}

TEST_F(CommandLineTest, HelpAfterADatabaseNameNeverConnects)
{
    // A connect attempt here would hang: the server never answers.
    SilentServer server(home_);
    // The file points at the silent socket, so if "-D sales" connected before "-h" was handled the
    // program would hang and wait(10) would fail.
    writeOptionsFile(optionsText("postgres", home_, server.port()));
    Program korvu({"-D", "sales", "-h"}, env());
    EXPECT_EQ(korvu.wait(10), 0);
    EXPECT_EQ(korvu.out(), kUsage);
    EXPECT_FALSE(server.wasCalled());
}

TEST_F(CommandLineTest, ToolkitOptionsAloneAreNoBadOption)
{
    // The window takes the 300x200 size from -geometry, and nothing is printed.
    Program korvu(named({"-geometry", "300x200"}), env());
    Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << korvu.err();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    EXPECT_EQ(attributes.width, 300);
    EXPECT_EQ(attributes.height, 200);
    EXPECT_TRUE(korvu.running());
    sendDeleteWindow(display_, window);
    EXPECT_EQ(korvu.wait(), 0) << korvu.err();
    EXPECT_EQ(korvu.out(), "");
}

// ---- Connecting at start-up ----

struct ConnectCase {
    const char* name;
    std::vector<std::string> file;  // database, host, port
    std::vector<std::string> args;
};

// -H and -P replace the file's host and port even when given after -D, and of two -D options the
// later one is used. Each run must open exactly one backend, drop it on exit and leave the options
// file unchanged.
TEST_F(CommandLineTest, DatabaseNameConnectsWithTheHostAndPortInForce)
{
    TestDatabase database;
    const std::string db = database.name(), h = database.host(), p = database.port();
    const ConnectCase cases[] = {
        {"host and port from the file", {"postgres", h, p}, {"-D", db}},
        {"-H and -P over the file, after -D", {"nosuchdb", "/nonexistent", "1"}, {"-D", db, "-H", h, "-P", p}},
        {"joined values, the second -D wins", {"postgres", "/nonexistent", "1"},
         {"-H" + h, "-P" + p, "-Dnosuchdb", "-D" + db}},
        {"toolkit options around", {"postgres", h, p}, {"-xrm", "*foo: bar", "-D", db, "-geometry", "400x300"}},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = optionsText(c.file[0], c.file[1], c.file[2]);
        writeOptionsFile(file);
        Program korvu(named(c.args), env());
        Window window = waitForMainWindow();
        ASSERT_NE(window, 0u) << korvu.err();
        EXPECT_TRUE(waitForBackends(database, 1)) << korvu.err();
        sendDeleteWindow(display_, window);
        EXPECT_EQ(korvu.wait(), 0) << korvu.err();
        EXPECT_TRUE(waitForBackends(database, 0)) << "the connection outlived the program";
        EXPECT_EQ(readOptionsFile(), file);
    }
}

// Without -D nothing connects, though the file names the test database and the options point at
// its server.
TEST_F(CommandLineTest, HostAndPortAloneDoNotConnect)
{
    TestDatabase database;
    writeOptionsFile(optionsText(database.name(), "/nonexistent", "1"));
    Program korvu(named({"-H", database.host(), "-P", database.port()}), env());
    Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << korvu.err();
    // Half a second for a connection that should not come.
    EXPECT_FALSE(waitUntil([&] { return otherBackends(database) != 0; }, 0.5));
    EXPECT_TRUE(korvu.running());
    sendDeleteWindow(display_, window);
    EXPECT_EQ(korvu.wait(), 0) << korvu.err();
}

// The file's host and port reach the server, which refuses the unknown database; the error dialog
// shows and the program stays up.
TEST_F(CommandLineTest, MissingDatabaseLeavesTheProgramUpWithTheError)
{
    TestDatabase database;
    writeOptionsFile(optionsText("postgres", database.host(), database.port()));
    Program korvu(named({"-D", database.name() + "_missing"}), env());
    expectConnectErrorThenCleanExit(korvu);
    EXPECT_EQ(korvu.out(), "");
}

// Motif keeps the home directory's name in a 1 kB buffer for the dialogs'
// symbols: the Connect error at start-up is the first dialog it makes.
TEST_F(CommandLineTest, FiveKilobyteHomeLeavesTheProgramUpWithTheError)
{
    std::string home = home_;
    // Grows the path in steps of 201 characters until it passes 5000; host "/nonexistent" makes
    // the connect fail without any server.
    while (home.size() < 5000)
        home += "/" + std::string(200, 'h');
    Program korvu(named({"-D", "nowhere", "-H", "/nonexistent"}), env({{"HOME", home}}));
    expectConnectErrorThenCleanExit(korvu);
}

}  // namespace
