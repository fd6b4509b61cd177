/*
 * Tests the statement runner. DB_SubmitQy takes the edit pane's text, or only its selection when
 * there is one, and cuts it into statements with DB_StatementEnd. It sends each statement on the
 * app's connection `db` and appends command tags, tables, server errors and notifications to the
 * result pane. RunnerTest works on a connected app and uses `database_` for its own checks of the
 * server's state. The StatementEnd tests call the splitter directly through `split`, with no
 * server involved. DB_SubmitQy returns 0 when nothing is run or the connection is lost, and 1 when
 * the run ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <X11/Xlib.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <libpq-fe.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "pg.h"
#include "support.h"
#include "tavin.h"

namespace {

// What libpq says when a killed backend's farewell is read, and for every
// statement after that.
const char* const kTerminated =
    "FATAL:  terminating connection due to administrator command\n"
    "server closed the connection unexpectedly\n"
    "\tThis probably means the server terminated abnormally\n"
    "\tbefore or while processing the request.\n";
// Written for each statement sent after the connection is gone; in LostConnectionStopsTheRun it is
// the last output of the run.
const char* const kNoConnection = "no connection to the server\n";
// The server answers every statement after a failure inside a transaction block with this, until
// ROLLBACK; the pane shows it right after the failing statement's own error.
const char* const kAborted =
    "ERROR:  current transaction is aborted, commands ignored until end of transaction block\n";

// A one-column row set as the pane shows it with the default switches.
std::string table(const std::string& statement, const std::string& column, const std::vector<std::string>& values)
{
    // The column name and each value are padded to 12 characters and the rule is 12 dashes, as
    // kSelect1 spells out; for example "b" becomes "b" and eleven spaces.
    std::string out = "QUERY: " + statement + "\n\n" + padded(column, 12) + "\n------------\n";
    for (const std::string& v : values)
        out += padded(v, 12) + "\n";
    // The extra line end leaves a blank line between this table and whatever the run writes next.
    return out + "\n";
}

// This equals table("select 1 as a;", "a", {"1"}); the pane echoes the statement with a ";" even
// when the text had none.
const std::string kSelect1 = "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n";

using RunnerWithoutConnectionTest = StartedAppTest;

// With no connection the dialog comes before any look at the text, so even "" and blanks get it.
// With a connection, blank text does nothing (see OnlySpaceCharactersDoNothing).
TEST_F(RunnerWithoutConnectionTest, AsksForAConnectionWhateverTheText)
{
    for (const char* text : {"", "   ", "select 1"}) {
        // Names the failing text in any failure message from this round of the loop.
        SCOPED_TRACE(text);
        setEditText(text);
        EXPECT_EQ(DB_SubmitQy(), 0);
        Widget dialog = errorDialog();
        ASSERT_TRUE(isShown(dialog));
        EXPECT_EQ(dialogTitle(dialog), "Query");
        EXPECT_EQ(messageText(dialog), "No Connection to database.");
        // Closing the dialog lets the next round check that the dialog is shown again.
        pressDialogButton(dialog, XmDIALOG_OK_BUTTON);
    }
    // The button does the same.
    activate(AppWidgetsPtr->btnexe);
    EXPECT_TRUE(isShown(errorDialog()));
    // Nothing reaches the pane, and the busy state is not left set after the refusal.
    EXPECT_EQ(resultText(), "");
    EXPECT_FALSE(busy());
}

// Connected fixture that can select part of the edit pane and fetch the exact error text the
// server gives for a statement.
class RunnerTest : public ConnectedAppTest {
protected:
    static void select(XmTextPosition from, XmTextPosition to)
    {
        // `from` is the first selected character and `to` is one past the last, as
        // OnlyTheSelectionRuns computes them.
        selectText(AppWidgetsPtr->sqlwindow, from, to);
    }

    // PQerrorMessage for this statement on a connection of the test's own.
    std::string serverError(const std::string& statement)
    {
        // A connection of the test's own, so the failing statement leaves the app's `db` and any
        // transaction on it untouched.
        PgConnection conn = database_.connect();
        PgResult r(PQexec(conn.get(), statement.c_str()));
        EXPECT_EQ(PQresultStatus(r.get()), PGRES_FATAL_ERROR);
        // The expected pane text thus takes the server's own wording rather than a copy of it.
        return PQerrorMessage(conn.get());
    }
};

// The server's notices reach libpq while it waits for a statement's result:
// each one looks at the busy state then.
TEST_F(RunnerTest, BusyStateIsHeldWhileTheServerRunsAStatement)
{
    // libpq calls the notice processor during PQexec, so each entry records busy() while a
    // statement is still running.
    std::vector<bool> seen;
    PQsetNoticeProcessor(
        db, [](void* probe, const char*) { static_cast<std::vector<bool>*>(probe)->push_back(busy()); }, &seen);
    // pg_sleep keeps the statement running between the first two notices. "select nosuch" fails
    // without a notice, and the run goes on to the third DO.
    EXPECT_EQ(run("do $$ begin raise notice 'one'; perform pg_sleep(0.1); raise notice 'two'; end $$;\n"
                  "select nosuch; do $$ begin raise notice 'three'; end $$"),
              "DO\n\n" + serverError("select nosuch;") + "DO\n\n");
    // There is one entry per "raise notice": three in all, each seen while busy.
    EXPECT_EQ(seen, std::vector<bool>({true, true, true}));
    EXPECT_FALSE(busy());
}

TEST_F(RunnerTest, OnlySpaceCharactersDoNothing)
{
    // Pressed as the user does, through the callback that reports failures.
    for (const char* text : {"", " \t\n\r\f\v  "}) {
        setEditText(text);
        activate(AppWidgetsPtr->btnexe);
    }
    setEditText(" \t\n\r\f\v  ");
    // A connected blank text returns 0, unlike ";" (see CommandTagsAndEmptyStatements), which
    // returns 1 with no output.
    EXPECT_EQ(DB_SubmitQy(), 0);

    // A selection of blanks only, inside a text that would run.
    const std::string text = "insert into t values (1);   \n\t  insert into t values (2)";
    database_.exec("create table t (a int)");
    setEditText(text);
    // The ";" of the first insert is at 24, so the selection is 25 to 32: three spaces, a line
    // end, a tab and two spaces.
    select(text.find(';') + 1, text.find("insert", 1));
    EXPECT_EQ(DB_SubmitQy(), 0);

    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(resultText(), "");
    // Neither insert ran, so a blank selection does not fall back to the whole text.
    EXPECT_EQ(database_.value("select count(*) from t"), "0");
    EXPECT_FALSE(busy());
}

TEST_F(RunnerTest, CommandTagsAndEmptyStatements)
{
    struct Case {
        const char* text;
        std::string pane;
    };
    // In order: each case works on what the earlier ones left.
    const Case cases[] = {
        {"create table t (a int)", "CREATE TABLE\n\n"},
        {"insert into t values (1), (2);", "INSERT 0 2\n\n"},
        {";", ""},
        {";;;", ""},
        {"-- a comment alone", ""},
        {"update t set a = a + 1;;delete from t where a = 3", "UPDATE 2\n\nDELETE 1\n\n"},
        {"begin; commit;", "BEGIN\n\nCOMMIT\n\n"},
        {"select count(*) as n from t; ;", table("select count(*) as n from t;", "n", {"1"})},
    };
    const std::string line = messageLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The pane is cleared so that each case compares only its own output.
        clearResult();
        setEditText(c.text);
        // Empty statements and a lone comment still return 1 although they write nothing.
        EXPECT_EQ(DB_SubmitQy(), 1);
        EXPECT_EQ(resultText(), c.pane);
        // Running a text does not change the edit pane.
        EXPECT_EQ(editText(), c.text);
    }
    EXPECT_EQ(messageLine(), line);
    // Rows 1 and 2 become 2 and 3 after the update, and the delete of 3 leaves only 2.
    EXPECT_EQ(database_.value("select a from t"), "2");
    EXPECT_FALSE(busy());
}

TEST_F(RunnerTest, RunsFromTheQueryMenuAndAppendsToThePane)
{
    setEditText("select 1 as a");
    // The Query menu's item runs the same way, and the two runs append one after the other to the
    // pane.
    activate(find("*querySubmenu.executeqy"));
    activate(find("*querySubmenu.executeqy"));
    EXPECT_EQ(resultText(), kSelect1 + kSelect1);
}

TEST_F(RunnerTest, ServerErrorIsWrittenAndTheRunGoesOn)
{
    const std::string line = messageLine();
    setEditText("select nosuch; select 1 as a");
    EXPECT_EQ(DB_SubmitQy(), 1);
    // The error text goes into the pane in the statement's place, with no dialog, and the next
    // statement still runs.
    EXPECT_EQ(resultText(), serverError("select nosuch;") + kSelect1);
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(messageLine(), line);

    database_.exec("create table t (a int)");
    // After the failure the second insert gets kAborted, and ROLLBACK undoes the first insert, so
    // the count is 0.
    EXPECT_EQ(run("begin; insert into t values (1); select nosuch; insert into t values (2); rollback;\n"
                  "select count(*) as n from t"),
              "BEGIN\n\nINSERT 0 1\n\n" + serverError("select nosuch;") + kAborted + "ROLLBACK\n\n" +
                  table("select count(*) as n from t;", "n", {"0"}));
}

TEST_F(RunnerTest, LostConnectionStopsTheRun)
{
    database_.exec("create table t (a int)");
    const std::string line = messageLine();
    // The backend is ended from another session; the second argument makes the call wait up to
    // 5000 ms for it to go.
    database_.value("select pg_terminate_backend(" + std::to_string(PQbackendPID(db)) + ", 5000)");

    // The first statement reads the backend's farewell and the run goes
    // on; the second gets no result at all, and the third is never tried.
    setEditText("insert into t values (1);\ninsert into t values (2);\ninsert into t values (3)");
    // The run stops once a statement gets no result at all, and DB_SubmitQy then returns 0.
    EXPECT_EQ(DB_SubmitQy(), 0);
    EXPECT_EQ(resultText(), std::string(kTerminated) + kNoConnection);
    EXPECT_FALSE(busy());
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(messageLine(), line);
    // Losing the connection leaves the `connected` flag at 1; only DB_Connect below restores a
    // working connection.
    EXPECT_EQ(connected, 1);

    ASSERT_EQ(DB_Connect(), 1);
    // A count of 1 shows that none of the three earlier inserts reached the server.
    EXPECT_EQ(run("insert into t values (4); select count(*) as n from t"),
              "INSERT 0 1\n\n" + table("select count(*) as n from t;", "n", {"1"}));
}

TEST_F(RunnerTest, BreakInTheMiddleKeepsEarlierOutputAndSendsNoMore)
{
    database_.exec("create table t (a int)");
    setEditText("insert into t values (1); select pg_terminate_backend(pg_backend_pid());\n"
                "insert into t values (2); insert into t values (3);");
    // The second statement kills the run's own backend. The first insert's tag stays in the pane,
    // the next insert reads the farewell, the third gets kNoConnection, and nothing is sent after
    // it.
    EXPECT_EQ(DB_SubmitQy(), 0);
    EXPECT_EQ(resultText(), std::string("INSERT 0 1\n\n") + kTerminated + kNoConnection);
    // Only row 1 exists, so the statements after the terminating one never reached the server.
    EXPECT_EQ(database_.value("select string_agg(a::text, ',') from t"), "1");
    EXPECT_FALSE(busy());
}

TEST_F(RunnerTest, NotificationRunsOnIntoTheNextOutput)
{
    // The app notifies itself here, so the sender named in the message is the app's own backend.
    const std::string pid = std::to_string(PQbackendPID(db));
    auto note = [&](const std::string& name) {
        return "ASYNC NOTIFY of '" + name + "' from backend pid '" + pid + "' received";
    };
    // A notification message has no line end, so kSelect1 follows it directly in the pane.
    EXPECT_EQ(run("listen x; notify x; select 1 as a"), "LISTEN\n\nNOTIFY\n\n" + note("x") + kSelect1);
    // At the end of a run it stays without a line end; names are not formats.
    EXPECT_EQ(run("listen \"a%s'%d\"; notify \"a%s'%d\""), "LISTEN\n\nNOTIFY\n\n" + note("a%s'%d"));
}

TEST_F(RunnerTest, OneNotificationIsReportedPerStatement)
{
    const std::string pid = std::to_string(PQbackendPID(db));
    auto note = [&](const std::string& name) {
        return "ASYNC NOTIFY of '" + name + "' from backend pid '" + pid + "' received";
    };
    // Both arrive with the COMMIT.
    EXPECT_EQ(run("listen x; listen y; begin; notify x; notify y; commit; select 1 as a; select 2 as b"),
              "LISTEN\n\nLISTEN\n\nBEGIN\n\nNOTIFY\n\nNOTIFY\n\nCOMMIT\n\n" + note("x") + kSelect1 + note("y") +
                  table("select 2 as b;", "b", {"2"}));

    // The second one waits for the next run.
    const std::string first = "BEGIN\n\nNOTIFY\n\nNOTIFY\n\nCOMMIT\n\n" + note("x");
    EXPECT_EQ(run("begin; notify x; notify y; commit"), first);
    // `execute` adds to the pane without clearing it, so the expected text begins with `first`.
    execute("select 1 as a");
    // The backlog from the last run comes out after the first statement of the next one.
    EXPECT_EQ(resultText(), first + kSelect1 + note("y"));
}

TEST_F(RunnerTest, NotificationNamesTheSendingBackend)
{
    EXPECT_EQ(run("listen w"), "LISTEN\n\n");
    PgConnection other = database_.connect();
    // In autocommit this NOTIFY is delivered at once; the app reports it only after its next
    // statement.
    PgResult notified(PQexec(other.get(), "notify w"));
    const std::string sender = std::to_string(PQbackendPID(other.get()));
    EXPECT_EQ(run("select 1 as a"), kSelect1 + "ASYNC NOTIFY of 'w' from backend pid '" + sender + "' received");
}

TEST_F(RunnerTest, OnlyTheSelectionRuns)
{
    database_.exec("create table t (a int)");
    const std::string text = "insert into t values (1);\n  select 1 as a ;\ninsert into t values (2);";
    struct Case {
        const char* what;
        std::string from, to;  // the selection runs from the first text up to the end of the second
        std::string pane;
    };
    const Case cases[] = {
        {"one statement", "select", "as a", kSelect1},
        {"with the blanks around it", "\n  select", ";\n", table("select 1 as a ;", "a", {"1"})},
        {"two statements", "select", "(2)", table("select 1 as a ;", "a", {"1"}) + "INSERT 0 1\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearResult();
        setEditText(text);
        // `to` is one past the end of the first occurrence of c.to after `from`. In "one
        // statement" the selection is "select 1 as a" without " ;", and the echo adds the ";".
        const size_t from = text.find(c.from), to = text.find(c.to, from) + c.to.size();
        select(from, to);
        EXPECT_EQ(DB_SubmitQy(), 1);
        EXPECT_EQ(resultText(), c.pane);
        // The edit text stays whole whatever part of it ran.
        EXPECT_EQ(editText(), text);
    }
    // Only the third case ran the second insert, and no case ran the first, so t holds just 2.
    EXPECT_EQ(database_.value("select string_agg(a::text, ',') from t"), "2");
}

// The statements a text splits into, without their ";".
std::vector<std::string> split(std::string_view text, bool standardStrings = true)
{
    std::vector<std::string> statements;
    for (size_t p = 0; p < text.size();) {
        // DB_StatementEnd returns the index of the ";" that ends the statement starting at p, or
        // text.size() when none does.
        size_t end = DB_StatementEnd(text, p, standardStrings);
        EXPECT_LE(end, text.size());
        statements.emplace_back(text.substr(p, end - p));
        // Skipping past the ";" means that "a;" gives {"a"} with no empty last statement, while
        // ";" gives {""}.
        p = end + 1;
    }
    return statements;
}

TEST(StatementEnd, SemicolonsInsideQuotesCommentsAndParenthesesStay)
{
    struct Case {
        const char* text;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"a;b", {"a", "b"}},
        {"a;;b", {"a", "", "b"}},
        {";", {""}},
        {"a;", {"a"}},
        // Literals.
        {"select 'a;b'; c", {"select 'a;b'", " c"}},
        {"'it''s;x';y", {"'it''s;x'", "y"}},
        {"'';x", {"''", "x"}},
        {"E'a\\';b';c", {"E'a\\';b'", "c"}},
        {"e'\\\\';x", {"e'\\\\'", "x"}},
        {"E'a''b;c';d", {"E'a''b;c'", "d"}},
        // Without E a backslash is an ordinary character, also after a word ending in E.
        {"'a\\';b", {"'a\\'", "b"}},
        {"namE'a\\';b", {"namE'a\\'", "b"}},
        // Quoted identifiers.
        {"\"ident;x\";y", {"\"ident;x\"", "y"}},
        {"\"a\"\"b;\";c", {"\"a\"\"b;\"", "c"}},
        {"\"a'b\";'c;d'", {"\"a'b\"", "'c;d'"}},
        // Dollar quotes.
        {"$$a;b$$;c", {"$$a;b$$", "c"}},
        {"$tag$ a; $$ ; b $tag$;c", {"$tag$ a; $$ ; b $tag$", "c"}},
        {"$a$ x; $b$ y; $a$;z", {"$a$ x; $b$ y; $a$", "z"}},
        {"$t_1$';'$t_1$;c", {"$t_1$';'$t_1$", "c"}},
        {"$$ it's; $$;x", {"$$ it's; $$", "x"}},
        // A $ inside a word or before a digit opens nothing.
        {"select a$b; c", {"select a$b", " c"}},
        {"select a$b$c; d$e$; f", {"select a$b$c", " d$e$", " f"}},
        {"select $1; x", {"select $1", " x"}},
        {"x$$;y", {"x$$", "y"}},
        // Comments.
        {"-- c;\nselect 1;x", {"-- c;\nselect 1", "x"}},
        {"select 1 -- c; d", {"select 1 -- c; d"}},
        {"select 1 --x\n;b", {"select 1 --x\n", "b"}},
        {"a - b; c", {"a - b", " c"}},
        {"/* a; /* b; */ c; */ d;e", {"/* a; /* b; */ c; */ d", "e"}},
        {"/**/;b", {"/**/", "b"}},
        {"/*/ ; */;b", {"/*/ ; */", "b"}},
        {"a/b;c", {"a/b", "c"}},
        {"'/*';x", {"'/*'", "x"}},
        {"-- it's\n;x", {"-- it's\n", "x"}},
        // Parentheses.
        {"create rule r as on insert to t do also (insert into u values (1); insert into u values (2));x",
         {"create rule r as on insert to t do also (insert into u values (1); insert into u values (2))", "x"}},
        {"(a;(b;c);d);e", {"(a;(b;c);d)", "e"}},
        {"select '(';x", {"select '('", "x"}},
        {"select \"(\";x", {"select \"(\"", "x"}},
        {"-- (\n;x", {"-- (\n", "x"}},
        {"a);b;(c)", {"a)", "b", "(c)"}},
        // Unterminated: the rest of the text belongs to it.
        {"select 'a;b", {"select 'a;b"}},
        {"select E'a\\';b", {"select E'a\\';b"}},
        {"select \"a;b", {"select \"a;b"}},
        {"select $$a;b", {"select $$a;b"}},
        {"select $q$a;b$$;c", {"select $q$a;b$$;c"}},
        {"/* a; /* b; */ c;", {"/* a; /* b; */ c;"}},
        {"select (1;2", {"select (1;2"}},
        // A ";" right after a closing quote ends the statement.
        {"select 'a';b", {"select 'a'", "b"}},
        {"select \"x\";y", {"select \"x\"", "y"}},
        {"$$a$$;b", {"$$a$$", "b"}},
        {"/* x */;y", {"/* x */", "y"}},
    };
    // Each text is split under standard_conforming_strings on, so a backslash in a plain literal
    // is an ordinary character.
    for (const Case& c : cases)
        EXPECT_EQ(split(c.text), c.statements) << c.text;
}

// Split as psql splits them: the body of a function or procedure written as
// BEGIN ATOMIC ... END is part of the CREATE statement.
TEST(StatementEnd, RoutineBodiesInBeginAtomicStayWhole)
{
    struct Case {
        const char* text;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"create function f() returns int language sql begin atomic select 1; select 2; end; select 3",
         {"create function f() returns int language sql begin atomic select 1; select 2; end", " select 3"}},
        {"CREATE PROCEDURE p() BEGIN ATOMIC insert into t values (1); END;x",
         {"CREATE PROCEDURE p() BEGIN ATOMIC insert into t values (1); END", "x"}},
        {"Create Or Replace Function f() begin atomic select 1; end;x",
         {"Create Or Replace Function f() begin atomic select 1; end", "x"}},
        {"create or replace procedure p() begin atomic select 1; end;x",
         {"create or replace procedure p() begin atomic select 1; end", "x"}},
        // CASE ... END and BEGIN ... END nest inside the body.
        {"create function f(x int) returns int begin atomic select case when x > 0 then 1 else 0 end; select 2; end;y",
         {"create function f(x int) returns int begin atomic select case when x > 0 then 1 else 0 end; select 2; end",
          "y"}},
        {"create procedure p() begin atomic begin; select 1; end; select case x when 1 then case when y then 2 end end; "
         "end;z",
         {"create procedure p() begin atomic begin; select 1; end; select case x when 1 then case when y then 2 end end; "
          "end",
          "z"}},
        // Without a body CASE ... END is no block, nor is BEGIN elsewhere.
        {"create function f() returns int return case when true then 1 end; select 2",
         {"create function f() returns int return case when true then 1 end", " select 2"}},
        {"begin; select 1; end;", {"begin", " select 1", " end"}},
        {"create table t (a int); begin; select 1; end", {"create table t (a int)", " begin", " select 1", " end"}},
        {"create temp table f (a int); begin; x", {"create temp table f (a int)", " begin", " x"}},
        {"select 1; create function f() begin atomic select 1; end; x",
         {"select 1", " create function f() begin atomic select 1; end", " x"}},
        // Only whole words count, never inside quotes, comments or parentheses.
        {"create function beginning() returns int return 1;x",
         {"create function beginning() returns int return 1", "x"}},
        {"create function f() returns int return begin_x.a; x", {"create function f() returns int return begin_x.a", " x"}},
        {"create function f() begin atomic select 'end'; select \"end\"; -- end\n select $$end$$; /* end */ end;x",
         {"create function f() begin atomic select 'end'; select \"end\"; -- end\n select $$end$$; /* end */ end",
          "x"}},
        {"create function f(a int = (case when true then 1 end)) begin atomic select a; end;x",
         {"create function f(a int = (case when true then 1 end)) begin atomic select a; end", "x"}},
        {"create function \"begin\"() returns int return 1;x", {"create function \"begin\"() returns int return 1", "x"}},
        {"create function f(begin int) returns int return 1; select 1",
         {"create function f(begin int) returns int return 1", " select 1"}},
        // An unended body runs to the end of the text.
        {"create function f() begin atomic select 1; select 2", {"create function f() begin atomic select 1; select 2"}},
    };
    // A ";" inside a BEGIN ATOMIC body does not end the statement; the body's own CASE ... END and
    // BEGIN ... END pairs nest.
    for (const Case& c : cases)
        EXPECT_EQ(split(c.text), c.statements) << c.text;
}

// With standard_conforming_strings off the server reads a backslash in an
// ordinary literal as an escape, as in E'...'; bit and hex strings, quoted
// identifiers, dollar quotes and comments take none either way.
TEST(StatementEnd, BackslashesEscapeInEveryLiteralWithoutStandardStrings)
{
    struct Case {
        const char* text;
        std::vector<std::string> standard;
        std::vector<std::string> nonstandard;
    };
    const Case cases[] = {
        {"'a\\';b';c", {"'a\\'", "b';c"}, {"'a\\';b'", "c"}},
        {"select 'a\\\\';b", {"select 'a\\\\'", "b"}, {"select 'a\\\\'", "b"}},
        {"'it''s;\\'';x';y", {"'it''s;\\'';x'", "y"}, {"'it''s;\\''", "x';y"}},
        {"namE'a\\';b';c", {"namE'a\\'", "b';c"}, {"namE'a\\';b'", "c"}},
        {"N'a\\';b';c", {"N'a\\'", "b';c"}, {"N'a\\';b'", "c"}},
        {"E'a\\';b';c", {"E'a\\';b'", "c"}, {"E'a\\';b'", "c"}},
        {"select B'1\\';x", {"select B'1\\'", "x"}, {"select B'1\\'", "x"}},
        {"select x'f\\';x", {"select x'f\\'", "x"}, {"select x'f\\'", "x"}},
        {"select U&'a\\';x", {"select U&'a\\'", "x"}, {"select U&'a\\'", "x"}},
        // A longer word before the quote makes it an ordinary literal.
        {"select aB'1\\';x';y", {"select aB'1\\'", "x';y"}, {"select aB'1\\';x'", "y"}},
        {"\"a\\\";b", {"\"a\\\"", "b"}, {"\"a\\\"", "b"}},
        {"$$a\\$$;b", {"$$a\\$$", "b"}, {"$$a\\$$", "b"}},
        {"-- a\\\n;b", {"-- a\\\n", "b"}, {"-- a\\\n", "b"}},
        {"select 'a\\", {"select 'a\\"}, {"select 'a\\"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text), c.standard) << c.text;
        // With false, a backslash escapes the next character in ordinary literals too, so
        // "'a\';b'" stays one literal.
        EXPECT_EQ(split(c.text, false), c.nonstandard) << c.text;
    }
}

TEST(StatementEnd, StartsAtTheGivenPosition)
{
    const std::string_view text = "select 'x;y'; select ';'; 'z";
    // "select 'x;y'" is 12 characters, so its ending ";" is at 12; the one inside the quotes does
    // not count.
    EXPECT_EQ(DB_StatementEnd(text, 0), 12u);
    // Starting at 13, the ";" inside quotes is skipped and the one at 24 is found.
    EXPECT_EQ(DB_StatementEnd(text, 13), 24u);
    // The unterminated 'z runs to the end of the text, so the result is text.size().
    EXPECT_EQ(DB_StatementEnd(text, 25), text.size());
    // Starting at the end finds nothing, and the result is again text.size().
    EXPECT_EQ(DB_StatementEnd(text, text.size()), text.size());
}

TEST_F(RunnerTest, QuotedSemicolonsReachTheServerIntact)
{
    database_.exec("create table t (a int)");
    database_.exec("create table u (a int)");
    struct Case {
        const char* text;
        std::string pane;
    };
    const Case cases[] = {
        {"select 'a;b' as v", table("select 'a;b' as v;", "v", {"a;b"})},
        {"select E'\\';x' as v; select 'it''s;' as w",
         table("select E'\\';x' as v;", "v", {"';x"}) + table("select 'it''s;' as w;", "w", {"it's;"})},
        {"select 1 as \"a;b\"", table("select 1 as \"a;b\";", "a;b", {"1"})},
        {"select $q$ x; $$ ; $q$ as v", table("select $q$ x; $$ ; $q$ as v;", "v", {" x; $$ ; "})},
        {"-- insert into t values (1);\nselect count(*) as n from t",
         table("-- insert into t values (1);\nselect count(*) as n from t;", "n", {"0"})},
        {"/* insert into t values (1); */ insert into t values (2);", "INSERT 0 1\n\n"},
        {"create function f() returns int language plpgsql as $$ begin return 7; end $$; select f() as r",
         "CREATE FUNCTION\n\n" + table("select f() as r;", "r", {"7"})},
        {"create rule r as on insert to t do also (insert into u values (1); insert into u values (2));\n"
         "insert into t values (5); select count(*) as n from u",
         "CREATE RULE\n\nINSERT 0 1\n\n" + table("select count(*) as n from u;", "n", {"2"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(c.text), c.pane);
    }
    EXPECT_EQ(database_.value("select string_agg(a::text, ',' order by a) from t"), "2,5");
}

// Each statement is split as the server will read it, after whatever the
// statements before it in the same run set.
TEST_F(RunnerTest, LiteralsFollowTheConnectionsStandardConformingStrings)
{
    // The SET runs before the next statement is split, so "'a\';b'" is read as one literal with
    // the value a';b.
    EXPECT_EQ(run("set escape_string_warning = off; set standard_conforming_strings = off;\n"
                  "select 'a\\';b' as v; select 1 as a"),
              "SET\n\nSET\n\n" + table("select 'a\\';b' as v;", "v", {"a';b"}) + kSelect1);
    // The setting lasts on the connection into the next run.
    EXPECT_EQ(run("select 'x\\';y' as w"), table("select 'x\\';y' as w;", "w", {"x';y"}));
    // Once the setting is back on within the run, 'c\' is a whole literal and its value keeps the
    // backslash.
    EXPECT_EQ(run("set standard_conforming_strings = on; select 'c\\' as v; select 2 as b"),
              "SET\n\n" + table("select 'c\\' as v;", "v", {"c\\"}) + table("select 2 as b;", "b", {"2"}));
}

TEST_F(RunnerTest, FunctionBodiesInBeginAtomicReachTheServerWhole)
{
    database_.exec("create table keep5 (x int)");
    database_.exec("insert into keep5 select generate_series(1, 5)");
    // Cut at its inner ";", this would send a broken CREATE, then empty the
    // table with the body's last statement.
    EXPECT_EQ(run("create function archive() returns void language sql begin atomic insert into keep5 select "
                  "max(x)+1 from keep5; delete from keep5 where x < 0; delete from keep5; end;"),
              "CREATE FUNCTION\n\n");
    // All five rows remain, so the body's "delete from keep5" was stored in the function, not run
    // on its own.
    EXPECT_EQ(database_.value("select string_agg(x::text, ',' order by x) from keep5"), "1,2,3,4,5");

    EXPECT_EQ(run("create procedure keep(n int) language sql begin atomic\n"
                  "  insert into keep5 values (case when n > 0 then n else 0 end);\n"
                  "  delete from keep5 where x = 1;\n"
                  "end;\n"
                  "call keep(-3); call keep(9)"),
              "CREATE PROCEDURE\n\nCALL\n\nCALL\n\n");
    // keep(-3) inserts 0 and deletes 1, and keep(9) inserts 9, which gives 0,2,3,4,5,9.
    EXPECT_EQ(database_.value("select string_agg(x::text, ',' order by x) from keep5"), "0,2,3,4,5,9");

    // The whole body was stored: running the function does all of it.
    run("select archive()");
    // archive() inserts max+1, deletes nothing for x < 0, then deletes every row, so 0 are left.
    EXPECT_EQ(database_.value("select count(*) from keep5"), "0");
}

TEST_F(RunnerTest, LongStatementsAreSentWhole)
{
    const std::string frame = "select length('') as n";
    for (size_t length : {8189u, 8190u, 8191u, 8192u, 8193u, 20000u}) {
        SCOPED_TRACE(length);
        // The frame is 22 characters, so each statement is exactly `length` characters long; for
        // 8189, k is 8167.
        const size_t k = length - frame.size();
        const std::string statement = "select length('" + std::string(k, 'x') + "') as n";
        // The statement after it runs as well.
        EXPECT_EQ(run(statement + ";\nselect 1 as a"),
                  table(statement + ";", "n", {std::to_string(k)}) + kSelect1);
    }
}

// Blanks around a statement are dropped, but blanks and line ends before its ";" stay in the echo;
// a statement without a ";" is echoed with one added.
TEST_F(RunnerTest, SpacesBeforeTheSemicolonAreSentButNotAroundTheStatement)
{
    struct Case {
        const char* text;
        std::string pane;
    };
    const Case cases[] = {
        {"select 1 ;", "QUERY: select 1 ;\n\n?column?    \n------------\n1           \n\n"},
        {"  \n\tselect 1 as a \t;\n  select 2 as b \n ",
         "QUERY: select 1 as a \t;\n\na           \n------------\n1           \n\n" +
             table("select 2 as b;", "b", {"2"})},
        {"select\n1 as a\n;", "QUERY: select\n1 as a\n;\n\na           \n------------\n1           \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(c.text), c.pane);
    }
}

}  // namespace
