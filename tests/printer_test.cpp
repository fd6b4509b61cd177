/*
 * Runs the result printer through a connected app and compares what reaches the pane and the spool
 * file with tables built from the column width, the separator and the echo, headings and spool
 * switches. PrinterTest's SetUp gives every test one known state: echo and headings on, spooling
 * off, comma separator, width 12 and an empty pane. Each test changes that state, calls execute
 * and checks the text. Local models (afterDroppedLines, expectedPane, lastLinesThatFit) give the
 * text expected once the pane sheds old lines against result_pane_limit or text_widget_capacity. A
 * parameterized suite repeats the capacity check in multibyte locales, where room is counted in
 * characters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "pg.h"
#include "support.h"
#include "tavin.h"
#include "util.h"

namespace {

// Separator ids as the Options menu numbers them.
constexpr int kNone = 0;
constexpr int kTab = 1;
constexpr int kSpace = 2;
constexpr int kComma = 3;

// With a one-character cell, blanks(11) fills it to the default width 12, and dashes(24) is the
// rule under two such columns.
std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

std::string dashes(size_t n)
{
    return std::string(n, '-');
}

// A path counts as present only when stat succeeds, so any stat failure reads as absent.
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}


class PrinterTest : public ConnectedAppTest {
protected:
    void SetUp() override
    {
        ConnectedAppTest::SetUp();
        // After a fatal failure in the base SetUp the app may be unusable, so the defaults below
        // are not applied.
        if (HasFatalFailure())
            return;
        // Tests that turn spooling on read their table back from this path under home_.
        spool_file = home_ + "/spool.txt";
        // Most Case tables assume echo and headings on and spooling off unless they call
        // setSwitches themselves.
        setSwitches(true, true, false);
        setSeparator(kComma);
        // Width 12 with two columns gives the 24-dash rule seen in the default expectations.
        col_width = 12;
        clearResult();
    }

    void TearDown() override
    {
        // result_pane_limit outlives the fixture, so a small limit set by a shrink test must not
        // carry into the next test.
        result_pane_limit = 1073741823;
        ConnectedAppTest::TearDown();
    }

    // Rows (1, 2) and (3, null), read back in this order.
    void makeTable() { database_.exec("create table t (a int, b int); insert into t values (1, 2), (3, null)"); }

    // Notify is True, so each toggle's value-changed callbacks run as if the user had clicked it.
    void setSwitches(bool echo, bool headings, bool spool)
    {
        XmToggleButtonSetState(AppWidgetsPtr->echoqy, echo, True);
        XmToggleButtonSetState(AppWidgetsPtr->colheadings, headings, True);
        XmToggleButtonSetState(AppWidgetsPtr->spoolresults, spool, True);
    }

    void setSeparator(int id)
    {
        // Indexed by separator id, so id must be 0 to 3; id 0 maps to 0, which is how
        // GetColSeparator reports no separator.
        static const int characters[] = {0, '\t', ' ', ','};
        SetColSeparator(id);
        ASSERT_EQ(GetColSeparator(), characters[id]);
    }

    // Passing 0 and no file sends the text to the pane, the same call the printer uses, so a
    // prefill starts exactly as printed text would.
    void setPane(const std::string& text)
    {
        clearResult();
        DB_WriteToResult(text.c_str(), 0, nullptr);
    }

};

// The echo repeats the statement with a semicolon added where it has none, then an empty line.
const std::string kEcho = "QUERY: select a, b from t;\n\n";

TEST_F(PrinterTest, TableWithANullInEachLayout)
{
    makeTable();
    struct Case {
        const char* what;
        int width;
        int separator;
        std::string expected;
    };
    // With width 12, every cell, including a null, is padded to 12 characters, and the comma comes
    // only between cells, so a row is 25 characters under a 24-dash rule. At width 0 or below,
    // cells are unpadded and the rule is an empty line.
    const Case cases[] = {
        {"width 12, comma", 12, kComma,
         kEcho + "a" + blanks(11) + ",b" + blanks(11) + "\n" + dashes(24) + "\n" + "1" + blanks(11) + ",2" +
             blanks(11) + "\n" + "3" + blanks(11) + "," + blanks(12) + "\n\n"},
        {"width 12, none", 12, kNone,
         kEcho + "a" + blanks(11) + "b" + blanks(11) + "\n" + dashes(24) + "\n" + "1" + blanks(11) + "2" +
             blanks(11) + "\n" + "3" + blanks(11) + blanks(12) + "\n\n"},
        {"width 0, comma", 0, kComma, kEcho + "a,b\n\n1,2\n3,\n\n"},
        {"width 0, none", 0, kNone, kEcho + "ab\n\n12\n3\n\n"},
        {"width -5, comma", -5, kComma, kEcho + "a,b\n\n1,2\n3,\n\n"},
        {"width -1, none", -1, kNone, kEcho + "ab\n\n12\n3\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        col_width = c.width;
        setSeparator(c.separator);
        // Each round clears the pane, so a case compares only its own output.
        clearResult();
        execute("select a, b from t;");
        EXPECT_EQ(resultText(), c.expected);
    }
}

TEST_F(PrinterTest, CellFormats)
{
    // Echo is off, so every expected text starts at the heading.
    setSwitches(false, true, false);
    struct Case {
        int width;
        int separator;
        const char* sql;
        const char* expected;
    };
    const char* two = "select 1 as a, 'xy' as b";
    // Worked cases: at width 4 with a space separator, "a" pads to "a   " before the space. At
    // width 3 with no separator, "longname" overflows and "b" is still padded to 3, giving
    // "longnameb  " over a 6-dash rule. The rule length is always width times column count.
    const Case cases[] = {
        // Cells padded to the width; the separator only between cells.
        {4, kNone, two, "a   b   \n--------\n1   xy  \n\n"},
        {4, kTab, two, "a   \tb   \n--------\n1   \txy  \n\n"},
        {4, kSpace, two, "a    b   \n--------\n1    xy  \n\n"},
        {4, kComma, two, "a   ,b   \n--------\n1   ,xy  \n\n"},
        // Below 1: unpadded cells and an empty rule.
        {0, kNone, two, "ab\n\n1xy\n\n"},
        {0, kTab, two, "a\tb\n\n1\txy\n\n"},
        {0, kSpace, two, "a b\n\n1 xy\n\n"},
        {0, kComma, two, "a,b\n\n1,xy\n\n"},
        {-3, kComma, two, "a,b\n\n1,xy\n\n"},
        {-1, kTab, two, "a\tb\n\n1\txy\n\n"},
        // A single column: its cell is the last one.
        {3, kComma, "select 7 as a", "a  \n---\n7  \n\n"},
        {0, kTab, "select 7 as a", "a\n\n7\n\n"},
        // Exactly as long as the width: no fill.
        {2, kComma, "select 'ab' as a, 'cd' as b", "a ,b \n----\nab,cd\n\n"},
        // Longer than the width: written whole, the rest moves right.
        {4, kComma, "select 'abcdefg' as a, 'z' as b", "a   ,b   \n--------\nabcdefg,z   \n\n"},
        {3, kNone, "select 1 as longname, 2 as b", "longnameb  \n------\n1  2  \n\n"},
        {1, kSpace, "select 'abc' as a, 'de' as b, 'f' as c", "a b c\n---\nabc de f\n\n"},
        // The separator inside a value is written as it is, also at the end of the last cell.
        {0, kComma, "select 'x,y' as a, ',' as b", "a,b\n\nx,y,,\n\n"},
        {0, kComma, "select 'p' as a, 'q,' as \"b,\"", "a,b,\n\np,q,\n\n"},
        {4, kTab, "select E'\\t' as a, E'p\\t' as b", "a   \tb   \n--------\n\t   \tp\t  \n\n"},
        {0, kSpace, "select 'p ' as a, ' ' as b", "a b\n\np   \n\n"},
        // Texts, not formats.
        {0, kComma, "select '%s%n' as \"%d\", '100%' as b", "%d,b\n\n%s%n,100%\n\n"},
        // A line end inside a value is written as is.
        {4, kComma, "select E'a\\nb' as a, 1 as b", "a   ,b   \n--------\na\nb ,1   \n\n"},
        {0, kNone, "select E'1\\n2' as a, 'z' as b", "ab\n\n1\n2z\n\n"},
        // Nulls are empty cells; a null last leaves the separator of the column before.
        {0, kComma, "select 3 as a, null as b", "a,b\n\n3,\n\n"},
        {0, kTab, "select 3 as a, null::int as b", "a\tb\n\n3\t\n\n"},
        {0, kSpace, "select 3 as a, null::int as b", "a b\n\n3 \n\n"},
        {0, kComma, "select null as a, null as b, null as c", "a,b,c\n\n,,\n\n"},
        {4, kComma, "select null as a, 5 as b", "a   ,b   \n--------\n    ,5   \n\n"},
        {4, kNone, "select 5 as a, null as b", "a   b   \n--------\n5       \n\n"},
        {0, kComma, "select '' as a, '' as b", "a,b\n\n,\n\n"},
    };
    for (const Case& c : cases) {
        // The trace names the SQL, width and separator of a failing case.
        SCOPED_TRACE(std::string(c.sql) + " / width " + std::to_string(c.width) + " / separator " +
                     std::to_string(c.separator));
        col_width = c.width;
        setSeparator(c.separator);
        clearResult();
        execute(c.sql);
        EXPECT_EQ(resultText(), c.expected);
    }
}

TEST_F(PrinterTest, EchoAndHeadingsSwitches)
{
    makeTable();
    col_width = 4;
    const std::string echo = "QUERY: select a, b from t order by a;\n\n";
    const std::string heading = "a   ,b   \n--------\n";
    // The null in the second row becomes four blanks at width 4.
    const std::string rows = "1   ,2   \n3   ,    \n\n";
    struct Case {
        bool echo, headings;
        std::string expected;
    };
    const Case cases[] = {
        {true, true, echo + heading + rows},
        {true, false, echo + rows},
        {false, true, heading + rows},
        {false, false, rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("echo " + std::to_string(c.echo) + ", headings " + std::to_string(c.headings));
        // Spooling stays off so the whole table lands in the pane.
        setSwitches(c.echo, c.headings, false);
        clearResult();
        execute("select a, b from t order by a");
        EXPECT_EQ(resultText(), c.expected);
    }
}

TEST_F(PrinterTest, ResultsWithoutRowsOrWithoutColumns)
{
    makeTable();
    col_width = 4;
    struct Case {
        bool echo, headings;
        const char* sql;
        const char* expected;
    };
    // In the last case both statements get their own echo, and the column-less first one adds no
    // empty line before the second echo.
    const Case cases[] = {
        // No rows: the table still ends in its empty line.
        {true, true, "select a, b from t where false",
         "QUERY: select a, b from t where false;\n\na   ,b   \n--------\n\n"},
        {false, false, "select a, b from t where false", "\n"},
        // No columns: the echo and nothing more, not even the empty line.
        {true, true, "select", "QUERY: select;\n\n"},
        {false, true, "select", ""},
        {true, true, "select from t", "QUERY: select from t;\n\n"},
        {true, true, "select; select 7 as x;", "QUERY: select;\n\nQUERY: select 7 as x;\n\nx   \n----\n7   \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        setSwitches(c.echo, c.headings, false);
        clearResult();
        execute(c.sql);
        EXPECT_EQ(resultText(), c.expected);
    }
}

TEST_F(PrinterTest, SettingsChangedBetweenExecutesShapeOnlyTheNextTable)
{
    makeTable();
    const std::string sql = "select a, b from t order by a";
    col_width = 4;
    // This run uses the SetUp defaults except for width 4.
    execute(sql);
    const std::string first = "QUERY: " + sql + ";\n\na   ,b   \n--------\n1   ,2   \n3   ,    \n\n";
    ASSERT_EQ(resultText(), first);

    // The pane is not cleared between executes, so each later expectation is the earlier text plus
    // the new table.
    col_width = 0;
    setSeparator(kTab);
    setSwitches(false, false, false);
    execute(sql);
    // With width 0, no echo and no headings, only the rows and the closing empty line appear,
    // tab-separated.
    const std::string second = "1\t2\n3\t\n\n";
    ASSERT_EQ(resultText(), first + second);

    // With spooling on, the pane only gets "Query finished." while the file gets the table, here
    // with a heading and the empty rule of width 0.
    setSwitches(false, true, true);
    execute(sql);
    EXPECT_EQ(resultText(), first + second + "Query finished.\n");
    const std::string spooled = "a\tb\n\n1\t2\n3\t\n\n";
    // A later run without spooling leaves the file as the last spooled table.
    EXPECT_EQ(readFile(spool_file), spooled);

    setSwitches(true, true, false);
    col_width = 2;
    setSeparator(kNone);
    execute(sql);
    // At width 2 with no separator, cells pad to two characters, so the heading is "a b " over a
    // 4-dash rule.
    EXPECT_EQ(resultText(), first + second + "Query finished.\n" + "QUERY: " + sql + ";\n\na b \n----\n1 2 \n3   \n\n");
    EXPECT_EQ(readFile(spool_file), spooled);
}

TEST_F(PrinterTest, PiecesLongerThanALineBufferComeOutWhole)
{
    std::string manyColumns = "select ";
    std::string heading, row;
    // 200 columns of width 12 give a 2400-character heading, row and rule.
    for (int i = 1; i <= 200; ++i) {
        std::string name = "c" + std::to_string(i);
        manyColumns += (i > 1 ? ", " : "") + std::to_string(i) + " as " + name;
        heading += padded(name, 12);
        row += padded(std::to_string(i), 12);
    }
    const std::string longLiteral = "select '" + std::string(3000, 'y') + "' as v";
    struct Case {
        const char* what;
        int width;
        int separator;
        bool echo;
        std::string sql;
        std::string expected;
    };
    // Each case makes one piece thousands of characters long: a cell value, an echo line, a rule,
    // or padding. The whole piece must reach the pane unchanged.
    const Case cases[] = {
        {"a 5000-character value", 12, kComma, true, "select repeat('x', 5000) as v, 1 as w",
         "QUERY: select repeat('x', 5000) as v, 1 as w;\n\nv" + blanks(11) + ",w" + blanks(11) + "\n" +
             dashes(24) + "\n" + std::string(5000, 'x') + ",1" + blanks(11) + "\n\n"},
        {"a 3000-character echo line", 0, kNone, true, longLiteral,
         "QUERY: " + longLiteral + ";\n\nv\n\n" + std::string(3000, 'y') + "\n\n"},
        {"a rule of 2400 dashes", 12, kNone, false, manyColumns,
         heading + "\n" + dashes(2400) + "\n" + row + "\n\n"},
        {"a width of 3000", 3000, kNone, false, "select 'a' as v",
         "v" + blanks(2999) + "\n" + dashes(3000) + "\n" + "a" + blanks(2999) + "\n\n"},
        {"a width of 2100 with a separator", 2100, kComma, false, "select 'a' as v, 'b' as w",
         "v" + blanks(2099) + ",w" + blanks(2099) + "\n" + dashes(4200) + "\n" + "a" + blanks(2099) + ",b" +
             blanks(2099) + "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        col_width = c.width;
        setSeparator(c.separator);
        setSwitches(c.echo, true, false);
        clearResult();
        execute(c.sql);
        EXPECT_TRUE(sameText(resultText(), c.expected));
    }
}

TEST_F(PrinterTest, SpoolFileHoldsExactlyTheTable)
{
    makeTable();
    // A longer old file: nothing of it may survive.
    std::ofstream(spool_file) << std::string(10000, 'z') << "\nold\n";
    // The pane gets the spool switch too, so only the file should get the table.
    setSwitches(true, true, true);
    // Existing pane text must survive a spooled run.
    setPane("before\n");
    execute("select a, b from t;");
    // The file holds the table exactly as the pane would have, echo included, with nothing left of
    // the older, longer content.
    EXPECT_EQ(readFile(spool_file), kEcho + "a" + blanks(11) + ",b" + blanks(11) + "\n" + dashes(24) + "\n" + "1" +
                                        blanks(11) + ",2" + blanks(11) + "\n" + "3" + blanks(11) + "," +
                                        blanks(12) + "\n\n");
    EXPECT_EQ(resultText(), "before\nQuery finished.\n");
}

TEST_F(PrinterTest, SpoolingKeepsOnlyTheLastTableAndLeavesRunnerTextsInThePane)
{
    makeTable();
    col_width = 0;
    setSeparator(kNone);
    setSwitches(true, true, true);
    // Two tables in one execute: the second spool replaces the first, and each statement reports
    // "Query finished." in the pane.
    execute("select a from t order by a; select b from t order by a;");
    // At width 0 the rule is an empty line, and the second row's null b gives another empty line
    // before the closing one.
    EXPECT_EQ(readFile(spool_file), "QUERY: select b from t order by a;\n\nb\n\n2\n\n\n");
    EXPECT_EQ(resultText(), "Query finished.\nQuery finished.\n");

    clearResult();
    // Statements without rows write their command tags and an empty line to the pane even while
    // spooling; only the select reports "Query finished.".
    execute("create table u (x int); insert into u values (1), (2); select x from u order by x; "
            "update u set x = x + 1");
    EXPECT_EQ(resultText(), "CREATE TABLE\n\nINSERT 0 2\n\nQuery finished.\nUPDATE 2\n\n");
    EXPECT_EQ(readFile(spool_file), "QUERY: select x from u order by x;\n\nx\n\n1\n2\n\n");

    // A result without columns: the echo alone, still reported as finished.
    clearResult();
    execute("select");
    EXPECT_EQ(readFile(spool_file), "QUERY: select;\n\n");
    EXPECT_EQ(resultText(), "Query finished.\n");
}

TEST_F(PrinterTest, UnopenableSpoolPathShowsTheTableNowhereAndTheRunGoesOn)
{
    makeTable();
    setSwitches(true, true, true);
    const std::string missing = home_ + "/missing/spool.txt";
    // An empty path, a path under a missing directory and a directory itself are all expected to
    // fail to open.
    for (const std::string& path : {std::string(), missing, home_}) {
        SCOPED_TRACE("spool path [" + path + "]");
        spool_file = path;
        clearResult();
        execute("select a, b from t; begin; commit");
        // The error names the path; the table appears nowhere, and the statements after it still
        // run.
        EXPECT_EQ(resultText(), "Error opening/creating file: " + path + "\nBEGIN\n\nCOMMIT\n\n");
    }
    // A failed open must not create the missing directory.
    EXPECT_FALSE(exists(home_ + "/missing"));
}

TEST_F(PrinterTest, FailedCloseIsReportedInsteadOfFinished)
{
    // Opening succeeds; the buffered table cannot be written out.
    spool_file = "/dev/full";
    setSwitches(true, true, true);
    execute("select 1 as x");
    // The close error replaces "Query finished.", and the pane gets nothing else.
    EXPECT_EQ(resultText(), "Error closing file: /dev/full\n");
}

TEST_F(PrinterTest, PercentSignsAreWrittenAsText)
{
    col_width = 0;
    setSeparator(kNone);
    setSwitches(true, true, true);
    // The percent signs sit in the echo, the heading and the value, so each path that writes them
    // is covered.
    execute("select '100% %s %d %n %%' as p");
    EXPECT_EQ(readFile(spool_file), "QUERY: select '100% %s %d %n %%' as p;\n\np\n\n100% %s %d %n %%\n\n");

    const std::string path = home_ + "/direct.txt";
    File file(fopen(path.c_str(), "w"));
    ASSERT_NE(file, nullptr);
    // Mode 1 with a stream writes to that stream; both writes are expected verbatim with no format
    // expansion.
    DB_WriteToResult("50% %s %n", 1, file.get());
    DB_WriteToResult("%%\n", 1, file.get());
    file.reset();
    EXPECT_EQ(readFile(path), "50% %s %n%%\n");

    setPane("x");
    // Mode 0 with no stream appends the text to the pane after "x".
    DB_WriteToResult("%d%s\n", 0, nullptr);
    EXPECT_EQ(resultText(), "x%d%s\n");
}

// Where the pane's text starts once whole lines have gone from its top
// until at most limit - 1 characters are left (a text without a line end stays).
size_t afterDroppedLines(const std::string& pane, size_t start, long limit)
{
    // Worked: text "aaaaa\nbbbbb\n" with limit 7 is 12 > 6, so "aaaaa\n" goes; 6 > 6 fails, so
    // "bbbbb\n" stays.
    while (static_cast<long>(pane.size() - start) > limit - 1) {
        size_t end = pane.find('\n', start);
        // With no line end left, the remaining text stays whole rather than being cut.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return start;
}

// The pane as one insertion per piece leaves it: before each row, once it
// holds more than `limit` characters, its top lines go.
std::string expectedPane(std::string pane, const std::string& head, const std::vector<std::string>& rows, long limit)
{
    size_t start = 0;
    pane += head;
    for (const std::string& row : rows) {
        // The check runs only before rows, never after the head or after the last row, and trims
        // to limit - 1. Worked: prefill "aaaaa\nbbbbb\n", limit 7, one row "1\n": 12 > 7 drops
        // "aaaaa\n", leaving "bbbbb\n1\n".
        if (static_cast<long>(pane.size() - start) > limit)
            start = afterDroppedLines(pane, start, limit);
        pane += row;
    }
    // The closing empty line of the table is appended after the last row without a check.
    return pane.substr(start) + "\n";
}

TEST_F(PrinterTest, ShrinkBoundaryIsCheckedBeforeEachRow)
{
    makeTable();
    col_width = 0;
    // Echo and headings are off, so only rows and the closing line follow the prefill, and at
    // width 0 a row is just its value and "\n".
    setSwitches(false, false, false);
    const std::string prefill = "aaaaa\nbbbbb\n";  // 12 characters
    const char* oneRow = "select 1 as a";
    const char* twoRows = "select a from t order by a";
    struct Case {
        long limit;
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {12, oneRow, "aaaaa\nbbbbb\n1\n\n"},  // 12 is not above 12
        {11, oneRow, "bbbbb\n1\n\n"},
        {7, oneRow, "bbbbb\n1\n\n"},          // down to 6, that is limit - 1
        {6, oneRow, "1\n\n"},                  // 6 left is still one too many
        {14, twoRows, "aaaaa\nbbbbb\n1\n3\n\n"},
        {13, twoRows, "bbbbb\n1\n3\n\n"},
        {8, twoRows, "bbbbb\n1\n3\n\n"},  // ends above the bound
        {7, twoRows, "1\n3\n\n"},
    };
    // Worked for limit 8 with two rows: 12 > 8 trims to "bbbbb\n" (6), "1\n" makes 8, which is not
    // above 8, so "3\n" and the closing line push the pane to 11.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + ", limit " + std::to_string(c.limit));
        result_pane_limit = c.limit;
        setPane(prefill);
        execute(c.sql);
        EXPECT_EQ(resultText(), c.expected);
    }
}

TEST_F(PrinterTest, ShrinkDropsWholeLinesAsSinglePiecesWould)
{
    // g % 7 varies the row lengths and leaves s empty for every seventh row, so lines of many
    // sizes cross the limit.
    const std::string sql = "select g as n, repeat('r', g % 7) as s from generate_series(1, 40) g";
    std::vector<std::string> rows;
    for (int g = 1; g <= 40; ++g)
        rows.push_back(std::to_string(g) + "," + std::string(g % 7, 'r') + "\n");
    std::string tenLines;
    for (int i = 1; i <= 9; ++i)
        tenLines += "pre0" + std::to_string(i) + "\n";
    tenLines += "pre10\n";
    const std::string echo = "QUERY: " + sql + ";\n\n";
    const std::string heading = "n,s\n\n";
    struct Case {
        const char* what;
        long limit;
        std::string prefill;
        bool echo, headings;
    };
    // The cases cover a prefill, an empty pane, a limit shorter than one row, a prefill line
    // longer than the limit and an echo longer than the limit.
    const Case cases[] = {
        {"ten lines before, echo and headings", 100, tenLines, true, true},
        {"empty pane, table only", 100, "", false, false},
        {"bound below a row's length", 5, "x\n", true, true},
        {"one long line before", 60, std::string(200, 'L') + "\n", false, true},
        {"echo longer than the bound", 50, tenLines, true, false},
    };
    col_width = 0;
    setSeparator(kComma);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        result_pane_limit = c.limit;
        setSwitches(c.echo, c.headings, false);
        setPane(c.prefill);
        execute(sql);
        const std::string head = (c.echo ? echo : "") + (c.headings ? heading : "");
        // The expectation comes from the model, so each case checks the printer against the
        // single-piece rule.
        EXPECT_TRUE(sameText(resultText(), expectedPane(c.prefill, head, rows, c.limit)));
    }
}

TEST_F(PrinterTest, ShrinkWhileSpoolingLooksOnlyAtThePane)
{
    makeTable();
    col_width = 0;
    setSwitches(true, true, true);
    // With limit 10, the rows go to the spool file, yet the pane is still checked before each row.
    result_pane_limit = 10;
    struct Case {
        const char* sql;
        const char* prefill;
        const char* expected;
    };
    // In the first case the 18-character prefill is above 10 before the first row, so line1 and
    // line2 go, down to 6 characters.
    const Case cases[] = {
        {"select a from t order by a", "line1\nline2\nline3\n", "line3\nQuery finished.\n"},
        // No row, no test.
        {"select a from t where false", "line1\nline2\nline3\n", "line1\nline2\nline3\nQuery finished.\n"},
        // Exactly at the bound: the spooled echo and heading do not count.
        {"select a from t order by a", "abcd\nefgh\n", "abcd\nefgh\nQuery finished.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " after " + c.prefill);
        setPane(c.prefill);
        execute(c.sql);
        EXPECT_EQ(resultText(), c.expected);
    }
    // The file holds the table from the last case, whatever was dropped from the pane.
    EXPECT_EQ(readFile(spool_file), "QUERY: select a from t order by a;\n\na\n\n1\n3\n\n");
}

TEST_F(PrinterTest, ShrinkBufferNeverCutsALine)
{
    const std::string texts[] = {
        "aaaa\nbb\n\ncccccc\n",
        "\n\n\n\n\n\n\n\n",
        "aaaa\nbbbbbbbbbbbbbbbb",       // last line end before any cut point
        "l1\nl2\nl3\nxxxxxxxxxxxxxxxxxxxxxxxx",
        "0123456789ABCDEF",             // no line end at all
    };
    for (const std::string& text : texts) {
        // The limits run two past the text length, so each text also gets cases where nothing may
        // be dropped.
        for (long limit = 1; limit <= static_cast<long>(text.size()) + 2; ++limit) {
            SCOPED_TRACE("[" + text + "] limit " + std::to_string(limit));
            result_pane_limit = limit;
            setPane(text);
            // Calling DB_ShrinkBuffer directly isolates it from the printer's own checks.
            DB_ShrinkBuffer(AppWidgetsPtr->resultwindow);
            const std::string left = resultText();
            // Whole lines go while any remain; an unfinished last line alone
            // may stay or go, but is never cut.
            const std::string kept = text.substr(afterDroppedLines(text, 0, limit));
            // When the kept part has no line end, the shrink may also empty the pane, but never
            // leave a partial line.
            EXPECT_TRUE(left == kept || (kept.find('\n') == std::string::npos && left.empty()))
                << "left [" << left << "], expected [" << kept << "]";
        }
    }
}

TEST_F(PrinterTest, BigResultReachesThePaneWhole)
{
    // About 5 MB: more than one of the printer's insertions.
    setSwitches(true, true, false);
    col_width = 12;
    setSeparator(kComma);
    const std::string sql = "select g as n, repeat('x', 250) as s from generate_series(1, 20000) g";
    // Each cell in the heading and in the n column is padded to 12, while the 250-character value
    // overflows its width.
    std::string expected = "QUERY: " + sql + ";\n\n" + "n" + blanks(11) + ",s" + blanks(11) + "\n" + dashes(24) + "\n";
    const std::string value(250, 'x');
    for (int g = 1; g <= 20000; ++g)
        expected += padded(std::to_string(g), 12) + "," + value + "\n";
    expected += "\n";
    // The big result must be appended after existing text, not replace it.
    setPane("first\n");
    execute(sql);
    EXPECT_TRUE(sameText(resultText(), "first\n" + expected));
}

TEST_F(PrinterTest, BigResultShrinksAsSinglePiecesWould)
{
    // Above the bound only after more than one large insertion.
    result_pane_limit = 4500000;
    setSwitches(false, false, false);
    col_width = 0;
    setSeparator(kComma);
    std::vector<std::string> rows;
    const std::string value(250, 'x');
    for (int g = 1; g <= 20000; ++g)
        rows.push_back(std::to_string(g) + "," + value + "\n");
    setPane("first\nsecond\n");
    execute("select g, repeat('x', 250) from generate_series(1, 20000) g");
    // The model gets the same limit, so the two are compared as if each row were inserted alone.
    EXPECT_TRUE(sameText(resultText(), expectedPane("first\nsecond\n", "", rows, result_pane_limit)));
}

}  // namespace

namespace {

// The most characters the pane held after any change, as its modify
// callback sees each change coming.
long mostHeld = 0;

// The modify-verify callback runs before the change is applied, so the length after it is computed
// from the current length.
void recordLength(Widget pane, XtPointer, XtPointer call_data)
{
    const auto* change = static_cast<XmTextVerifyCallbackStruct*>(call_data);
    // The text comes in bytes; the pane counts characters.
    const long inserted =
        change->text != nullptr ? static_cast<long>(CharacterCount(change->text->ptr, change->text->length)) : 0;
    // Worked: a 50-character pane replacing positions 0 to 10 with 4 characters will hold 50 - 10
    // + 4 = 44.
    mostHeld = std::max(mostHeld, XmTextGetLastPosition(pane) - (change->endPos - change->startPos) + inserted);
}

// The longest run of whole lines at the end of the text that fits.
std::string lastLinesThatFit(const std::string& text, size_t room)
{
    // Steps past one line end at a time until at most room characters remain.
    size_t start = 0;
    while (text.size() - start > room)
        start = text.find('\n', start) + 1;
    return text.substr(start);
}

}  // namespace

// More would overflow the toolkit's storage and end the program: the oldest
// lines make room for every text the pane gets, rows or not, down to three
// quarters of what it can hold.
TEST_F(PrinterTest, ThePaneNeverHoldsMoreThanATextWidgetCan)
{
    // Room is three quarters of the capacity: 45 of 60.
    const long capacity = 60, room = 45;
    // text_widget_capacity is global and is put back at the end of the test.
    const long saved = text_widget_capacity;
    text_widget_capacity = capacity;
    // Every later change to the pane passes through recordLength, so mostHeld covers each step,
    // not just the final text.
    XtAddCallback(AppWidgetsPtr->resultwindow, XmNmodifyVerifyCallback, recordLength, nullptr);
    col_width = 0;
    setSwitches(false, false, false);
    std::string lines;  // ten characters a line
    // Each "before i\n\n" is 10 characters, so six of them make 60.
    for (int i = 0; i < 6; ++i)
        lines += "before " + std::to_string(i) + "\n\n";
    std::string table;
    // Each row is nine digits and a line end: 10 characters, 400 in all.
    for (int g = 100000001; g <= 100000040; ++g)
        table += std::to_string(g) + "\n";
    table += "\n";

    // 50 characters fit the capacity of 60 but exceed the room of 45.
    setPane(lines.substr(0, 50));
    mostHeld = 0;
    execute("select g from generate_series(100000001, 100000040) g");
    EXPECT_EQ(resultText(), lastLinesThatFit(lines.substr(0, 50) + table, room));
    EXPECT_LE(mostHeld, capacity);

    setPane(lines);
    mostHeld = 0;
    // Text that is not a row, here a command tag, must also make room.
    execute("create table u (a int)");
    EXPECT_EQ(resultText(), lastLinesThatFit(lines + "CREATE TABLE\n\n", room));
    EXPECT_LE(mostHeld, capacity);
    text_widget_capacity = saved;
}

namespace {

std::string repeated(const std::string& text, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

// A multibyte locale, and a character of two bytes in its encoding.
struct PaneLocale {
    const char* name;
    const char* lang;
    const char* sources;  // what localedef makes it from; null where every system has it
    const char* twoBytes;
};

// GoogleTest uses PrintTo to name the parameter in failure messages.
void PrintTo(const PaneLocale& l, std::ostream* os)
{
    *os << l.name;
}

// The test locale is freed at once; only whether newlocale succeeds matters.
bool localeExists(const char* name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (locale != nullptr)
        freelocale(locale);
    return locale != nullptr;
}

// The program started in the locale; a fresh system has only C and
// C.UTF-8, and root makes the others from the package locales' sources.
class PaneRoomTest : public AppTest, public ::testing::WithParamInterface<PaneLocale> {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure())
            return;
        const PaneLocale& l = GetParam();
        // localedef runs only for a missing locale that has sources, and only as root (effective
        // uid 0).
        if (!localeExists(l.lang) && l.sources != nullptr && geteuid() == 0) {
            const std::string make = std::string("localedef ") + l.sources + " " + l.lang;
            // A failed localedef is recorded but not fatal; the check below then skips the test.
            EXPECT_EQ(system(make.c_str()), 0) << make;
        }
        if (!localeExists(l.lang))
            GTEST_SKIP() << "no locale " << l.lang << ", and only root can make it with localedef";
        // LANG must be set before startApp so the app starts in that locale.
        setenv("LANG", l.lang, 1);
        startApp();
        // MB_CUR_MAX above 1 shows the locale the app started in is multibyte.
        ASSERT_GT(MB_CUR_MAX, size_t{1}) << "the program did not start in " << l.lang;
        // Saved after startApp succeeds, so TearDown restores only a value that was read.
        saved_ = text_widget_capacity;
    }
    void TearDown() override
    {
        text_widget_capacity = saved_;
        AppTest::TearDown();
    }

    long saved_ = 0;
};

}  // namespace

// The limit holds also where no line end is near enough: a line longer than
// the room, in the pane or in the text, loses its start, and is cut where a
// character starts, in every multibyte encoding. Characters count, not
// bytes: multibyte text that fits is not trimmed.
TEST_P(PaneRoomTest, ThePaneMakesRoomByCharactersAndWithinALineLongerThanTheRoom)
{
    // Room is 750, three quarters of the capacity.
    const long capacity = 1000;  // room: 750
    text_widget_capacity = capacity;
    XtAddCallback(AppWidgetsPtr->resultwindow, XmNmodifyVerifyCallback, recordLength, nullptr);
    // mixed pairs a one-byte with a two-byte character, so a character count and a byte count
    // differ inside a line.
    const std::string x(900, 'x'), wide = GetParam().twoBytes, mixed = "a" + wide;
    struct Case {
        const char* what;
        std::string pane, text, expected;
    };
    // Worked: "old\n" plus 900 x's with 200 y's would be 1104; dropping "old\n" still leaves 1100,
    // so the x line loses its start down to 550, making 750. In the first case, 1000 characters in
    // 1999 bytes do not exceed the capacity and stay whole.
    const Case cases[] = {
        {"multibyte that fits in characters, not in bytes", repeated(wide, 400) + "\n", repeated(wide, 599),
         repeated(wide, 400) + "\n" + repeated(wide, 599)},
        {"the pane's last line longer than the room", "old\n" + x, std::string(200, 'y'),
         std::string(550, 'x') + std::string(200, 'y')},
        {"the pane's multibyte last line longer than the room", "old\n" + repeated(wide, 900),
         std::string(199, 'y') + "\n", repeated(wide, 550) + std::string(199, 'y') + "\n"},
        {"the pane one line", x, std::string(200, 'y'), std::string(550, 'x') + std::string(200, 'y')},
        {"a text of one line longer than the room", "old\n", std::string(1100, 'z'), std::string(750, 'z')},
        {"a multibyte text whose last line is longer than the room", "old\n", "first\n" + repeated(wide, 1000),
         repeated(wide, 750)},
        // 350 characters go, 525 bytes: 350 bytes would end inside a character.
        {"a line of one- and two-byte characters longer than the room", "old\n", repeated(mixed, 550),
         repeated(mixed, 375)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearResult();
        DB_WriteToResult(c.pane.c_str(), 0, nullptr);
        // mostHeld is reset after the prefill, so only the second write is measured.
        mostHeld = 0;
        DB_WriteToResult(c.text.c_str(), 0, nullptr);
        EXPECT_TRUE(sameText(resultText(), c.expected));
        EXPECT_LE(mostHeld, capacity);
    }
}

// Cyrillic zhe, in UTF-8 and in EUC-JP (JIS X 0208).
INSTANTIATE_TEST_SUITE_P(Locales, PaneRoomTest,
                         ::testing::Values(PaneLocale{"Utf8", "C.UTF-8", nullptr, "\xd0\xb6"},
                                           PaneLocale{"EucJp", "ja_JP.EUC-JP", "-i ja_JP -f EUC-JP", "\xa7\xd8"}),
                         [](const auto& info) { return std::string(info.param.name); });
