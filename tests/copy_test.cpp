#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <libpq-fe.h>

#include "pg.h"
#include "process.h"
#include "proxy.h"
#include "session.h"
#include "support.h"

namespace {

// The real program with its standard streams on files and pipes.
class CopyTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        database_.exec("create table t(id serial, v text)");
        database_.exec("create table u(id serial, v text)");
    }

    void TearDown() override
    {
        SessionTest::TearDown();
        for (int fd : fds_)
            ::close(fd);
    }

    // A file of the test's with this content, open for reading.
    int inputFile(const std::string& content)
    {
        std::string path = home_ + "/input" + std::to_string(fds_.size());
        std::ofstream(path, std::ios::binary) << content;
        return keep(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }

    // A terminal with this input typed at it, as its reader gets it: a line
    // at a time, and "\x04" at a line's start as an end of input.
    int terminalInput(const std::string& typed)
    {
        int master = keep(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        int slave = keep(open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        return slave;
    }

    int keep(int fd)
    {
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }

    std::vector<std::string> rows(const std::string& table)
    {
        std::vector<std::string> values;
        PgConnection conn = database_.connect();
        PgResult r(PQexec(conn.get(), ("select v from " + table + " order by id").c_str()));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
        for (int i = 0; i < PQntuples(r.get()); ++i)
            values.push_back(PQgetisnull(r.get(), i, 0) ? "<null>" : PQgetvalue(r.get(), i, 0));
        return values;
    }

    std::vector<int> fds_;
};

TEST_F(CopyTest, OutWritesTheRowsAndNotTheEndMarker)
{
    database_.exec("insert into t(v) values ('a'), ('b'), ('c')");
    EXPECT_EQ(run("copy t(v) to stdout", {}), "COPY 3\n\n");
    EXPECT_EQ(out(), "a\nb\nc\n");
}

// Lines around the 8192-character buffer, lines that begin with a dot, and
// a long line whose second piece is backslash, dot.
TEST_F(CopyTest, OutIsWhatPsqlWritesByteForByte)
{
    database_.exec("insert into t(v) values (repeat('x', 20000)), (repeat('y', 8191)), (repeat('z', 8192)),"
                   " (repeat('w', 8191) || '.'), ('.'), ('.abc'), (E'\\\\.'), (repeat('q', 8190) || E'\\\\.'),"
                   " (''), ('größe'), (null), (E'tab\\there')");
    const std::string sql = "copy t(v) to stdout";
    EXPECT_EQ(run(sql, {}), "COPY 12\n\n");
    Program psql({"-X", "-h", database_.host(), "-p", database_.port(), "-d", database_.name(), "-c", sql}, env(),
                 "/usr/bin/psql");
    ASSERT_EQ(psql.wait(), 0) << psql.err();
    ASSERT_NE(psql.out().find("\n" + std::string(8191, 'w') + ".\n"), std::string::npos);
    EXPECT_EQ(out(), psql.out());
}

// libpq gives the piece of the row that came, then the end of the data;
// the next statement finds no connection.
TEST_F(CopyTest, OutCutByALostConnectionEndsTheLineAndTheNextStatementRuns)
{
    database_.exec("insert into t(v) values ('a'), (repeat('x', 20000)), ('c')");
    CopyCuttingProxy proxy(database_, 100);
    EXPECT_EQ(run("copy (select v from t order by id) to stdout; insert into u(v) values ('next')", {}, proxy.host()),
              "server closed the connection unexpectedly\n"
              "\tThis probably means the server terminated abnormally\n"
              "\tbefore or while processing the request.\n"
              "no connection to the server\n");
    EXPECT_EQ(out(), "a\n" + std::string(100, 'x') + "\n");
    EXPECT_TRUE(rows("u").empty());
}

TEST_F(CopyTest, OutBrokenOffByTheServerShowsItsErrorAndTheRunGoesOn)
{
    EXPECT_EQ(run("copy (select 1 / (3 - i) from generate_series(1, 5) i) to stdout; insert into t(v) values ('next')",
                  {}),
              "ERROR:  division by zero\nINSERT 0 1\n\n");
    EXPECT_EQ(out(), "0\n1\n");
    EXPECT_EQ(rows("t"), std::vector<std::string>{"next"});
}

struct InCase {
    const char* name;
    std::string input;
    std::vector<std::string> t, u;
    // Options of both COPY statements.
    const char* with = "";
    // The input comes through a terminal, as typed.
    bool terminal = false;
};

void PrintTo(const InCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string copyTags(const InCase& c)
{
    return "COPY " + std::to_string(c.t.size()) + "\n\nCOPY " + std::to_string(c.u.size()) + "\n\n";
}

class CopyInTest : public CopyTest, public ::testing::WithParamInterface<InCase> {};

// Two COPY IN in one run: the second reads what the first left on standard input.
TEST_P(CopyInTest, EachInputLineIsOneRow)
{
    const InCase& c = GetParam();
    const std::string with = c.with;
    EXPECT_EQ(run("copy t(v) from stdin" + with + "; copy u(v) from stdin" + with,
                  {c.terminal ? terminalInput(c.input) : inputFile(c.input), ProgramStreams::kDefault}),
              copyTags(c));
    EXPECT_EQ(rows("t"), c.t);
    EXPECT_EQ(rows("u"), c.u);
}

const std::string k20000(20000, 'x'), k8191(8191, 'y'), k8192(8192, 'z'), k8192Dot = std::string(8191, 'w') + ".";

INSTANTIATE_TEST_SUITE_P(
    Inputs, CopyInTest,
    ::testing::Values(
        InCase{"ThreeLines", "a\ngröße\nc\n", {"a", "größe", "c"}, {}},
        InCase{"EmptyLinesAreRowsTheFirstToo", "\nfirst\n\n\nlast\n\\.\n\nsecond\n", {"", "first", "", "", "last"},
               {"", "second"}},
        InCase{"LongLinesPassWhole", k20000 + "\n" + k8191 + "\n" + k8192 + "\n" + k8192Dot + "\n",
               {k20000, k8191, k8192, k8192Dot}, {}},
        InCase{"LinesBeginningWithADotAreData", ".\n.abc\n..\n", {".", ".abc", ".."}, {}},
        InCase{"EndMarkerLeavesTheRestUnread", "1\n\\.\n2\n3\n", {"1"}, {"2", "3"}},
        // In CSV a backslash, dot inside a line is a value (in text the server
        // itself would end the data there).
        InCase{"EndMarkerAsALongLinesSecondPieceIsData", k8191 + "\\.\nnext\n\\.\nrest\n", {k8191 + "\\.", "next"},
               {"rest"}, " csv"},
        InCase{"EndMarkerAfterCrlfLines", "1\r\n\\.\r\n2\r\n", {"1"}, {"2"}},
        InCase{"CrlfLinesToTheEndOfInput", "a\r\nb\r\n", {"a", "b"}, {}},
        // No line feed at all: an added one would be a second style of line end.
        InCase{"LinesEndedByACarriageReturnAlone", "x1\rx2\r", {"x1", "x2"}, {}},
        InCase{"UnfinishedLastLineIsSent", "a\nb", {"a", "b"}, {}},
        InCase{"UnfinishedLineLongerThanAPiece", k20000, {k20000}, {}},
        InCase{"UnfinishedLineOfOneFullPiece", k8191, {k8191}, {}},
        InCase{"EmptyInput", "", {}, {}},
        // The end of input of a terminal ends one COPY, and the next reads on.
        InCase{"TerminalEndOfInputEndsEachCopy", "a\nb\n\x04" "c\n\x04", {"a", "b"}, {"c"}, "", true}),
    [](const ::testing::TestParamInfo<InCase>& info) { return std::string(info.param.name); });

// A closed stream must not become the display's or the server's
// connection: rows written there would break the next statement. Rows
// for a closed standard output are not written anywhere, and that is said.
TEST_F(CopyTest, ClosedStandardStreamsCopyNothing)
{
    database_.exec("insert into t(v) values ('a')");
    EXPECT_EQ(run("copy t(v) to stdout; insert into u(v) values ('next'); copy u(v) from stdin",
                  {ProgramStreams::kClosed, ProgramStreams::kClosed}),
              "Error writing to standard output: Bad file descriptor\nCOPY 1\n\nINSERT 0 1\n\nCOPY 0\n\n");
    EXPECT_EQ(rows("u"), std::vector<std::string>{"next"});
}

// With standard error closed too, the X connection once took descriptor 2,
// and the toolkit's warnings (here about a colour it cannot find) went into
// the X protocol stream.
TEST_F(CopyTest, AllStandardStreamsClosedAndAToolkitWarningLeaveTheWindowWorking)
{
    start({ProgramStreams::kClosed, ProgramStreams::kClosed, ProgramStreams::kClosed}, {},
          {"-xrm", "*background: nosuchcolor"});
    ASSERT_FALSE(HasFatalFailure());
    execute("select 1 as a");
    EXPECT_EQ(pane(), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");
    close();
}

struct RejectCase {
    const char* name;
    std::string input, error;
};

void PrintTo(const RejectCase& c, std::ostream* os)
{
    *os << c.name;
}

class RejectedCopyInTest : public CopyTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedCopyInTest, ShowsTheErrorAndTheRunGoesOn)
{
    database_.exec("create table p(a int primary key)");
    EXPECT_EQ(run("copy p from stdin; insert into t(v) values ('next')", {inputFile(GetParam().input)}),
              GetParam().error + "INSERT 0 1\n\n");
    EXPECT_EQ(database_.value("select count(*) from p"), "0");
    EXPECT_EQ(rows("t"), std::vector<std::string>{"next"});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RejectedCopyInTest,
    ::testing::Values(RejectCase{"DuplicateKey", "1\n1\n",
                                 "ERROR:  duplicate key value violates unique constraint \"p_pkey\"\n"
                                 "DETAIL:  Key (a)=(1) already exists.\n"
                                 "CONTEXT:  COPY p, line 2\n"},
                      // Sent whole, not cut at the NUL: the server refuses it.
                      RejectCase{"NulByte", std::string("1\n2\0003\n", 6),
                                 "ERROR:  invalid byte sequence for encoding \"UTF8\": 0x00\n"
                                 "CONTEXT:  COPY p, line 2\n"},
                      // Data, as psql sends it: an end marker ends its line.
                      RejectCase{"UnfinishedEndMarker", "1\n\\.",
                                 "ERROR:  end-of-copy marker corrupt\n"
                                 "CONTEXT:  COPY p, line 2\n"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

class CopyInReadErrorTest : public CopyTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Two lines, more than one message to the server, and then a failing
    // read: the master side of a terminal whose other side wrote them and
    // closed. Or a directory, whose every read fails.
    int failingInput()
    {
        if (std::string(GetParam()) == "Directory")
            return keep(open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int master = keep(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        termios raw = {};
        EXPECT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        EXPECT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        // The terminal holds about 11 kB; more fails here instead of blocking.
        const std::string lines = std::string(4500, 'a') + "\n" + std::string(4500, 'b') + "\n";
        EXPECT_EQ(write(slave, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        ::close(slave);
        return master;
    }
};

// The server rolls the COPY back and says why; the run goes on.
TEST_P(CopyInReadErrorTest, EndsTheCopyWithTheErrorAndCommitsNothing)
{
    const bool directory = std::string(GetParam()) == "Directory";
    const std::string error = directory ? "Is a directory" : "Input/output error";
    EXPECT_EQ(run("copy t(v) from stdin; insert into u(v) values ('next')", {failingInput()}),
              "Error reading from standard input: " + error + "\nERROR:  COPY from stdin failed: " + error +
                  "\nCONTEXT:  COPY t, line " + (directory ? "1" : "3") + "\nINSERT 0 1\n\n");
    EXPECT_TRUE(rows("t").empty());
    EXPECT_EQ(rows("u"), std::vector<std::string>{"next"});
}

INSTANTIATE_TEST_SUITE_P(Inputs, CopyInReadErrorTest, ::testing::Values("Directory", "TerminalHungUp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Standard input stays open: only the end marker ends the data.
TEST_F(CopyTest, CopyInAsTheLastStatementLeavesNoSessionInsideTheCopy)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    keep(fds[0]);
    int writer = keep(fds[1]);
    const std::string input = "1\n\\.\n";
    ASSERT_EQ(write(writer, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    start({fds[0]});
    ASSERT_FALSE(HasFatalFailure());
    execute("copy t(v) from stdin");

    const std::string others = " from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()";
    std::string state;
    waitUntil([&] {
        return (state = database_.value("select state || ': ' || query" + others)) == "idle: copy t(v) from stdin;";
    });
    EXPECT_EQ(state, "idle: copy t(v) from stdin;");
    EXPECT_EQ(database_.value("select count(*) from pg_locks where relation = 't'::regclass"), "0");
    EXPECT_EQ(rows("t"), std::vector<std::string>{"1"});
    EXPECT_EQ(pane(), "COPY 1\n\n");
    close();
}

class CopyOutWriteErrorTest : public CopyTest, public ::testing::WithParamInterface<const char*> {
protected:
    // A full disk, or a reader that has gone away.
    int brokenOutput()
    {
        if (std::string(GetParam()) == "FullDisk")
            return keep(open("/dev/full", O_WRONLY | O_CLOEXEC));
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        return keep(fds[1]);
    }
};

TEST_P(CopyOutWriteErrorTest, IsSaidInThePaneAndTheCopyStillEnds)
{
    const std::string error = std::string(GetParam()) == "FullDisk" ? "No space left on device" : "Broken pipe";
    EXPECT_EQ(run("copy (select generate_series(1, 100000)) to stdout; insert into t(v) values ('next')",
                  {ProgramStreams::kDefault, brokenOutput()}),
              "Error writing to standard output: " + error + "\nCOPY 100000\n\nINSERT 0 1\n\n");
    EXPECT_EQ(rows("t"), std::vector<std::string>{"next"});
}

INSTANTIATE_TEST_SUITE_P(Outputs, CopyOutWriteErrorTest, ::testing::Values("FullDisk", "ClosedPipe"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
