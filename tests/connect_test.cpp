/*
 * Tests the Connect dialog and DB_Connect in the running program against a test database: the
 * dialog built on first use, its fields refilled from the dbname, host and port settings, trimmed
 * values stored on OK, and the error dialogs for blank fields and failed attempts. Failed-attempt
 * messages are compared with what libpq itself reports for the same settings, and pg_stat_activity
 * is watched to see that a replaced connection really closes on the server. ConnectTest types into
 * the fields and presses the dialog's buttons; gtest builds a new fixture, and with it a new
 * TestDatabase, for each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <libpq-fe.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "pg.h"
#include "support.h"
#include "tavin.h"

namespace {

// A port on which no server listens: the socket file does not exist.
const char* const kDeadPort = "1";

// What libpq itself says about an attempt with these settings.
std::string libpqError(const std::string& h, const std::string& p, const std::string& name)
{
    // Makes the same attempt directly; the program's error text must end with exactly this message
    // after "ERROR: ".
    PgConnection conn(PQsetdb(h.c_str(), p.c_str(), nullptr, nullptr, name.c_str()));
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_BAD);
    return PQerrorMessage(conn.get());
}

// The server keeps a backend in pg_stat_activity until it has exited.
bool backendGone(TestDatabase& database, int pid)
{
    // The pid comes from PQbackendPID, so it is always a plain number in the text.
    const std::string sql = "select count(*) from pg_stat_activity where pid = " + std::to_string(pid);
    // Closing a connection returns before the server's backend has exited, so the count is polled
    // for up to 5 seconds.
    return waitUntil([&] { return database.value(sql) == "0"; }, 5);
}

class ConnectTest : public StartedAppTest {
protected:
    // Null until the dialog is first opened.
    Widget connectDialog() const { return XtNameToWidget(AppWidgetsPtr->mainwin, "*connectdialog"); }

    Widget openDialog()
    {
        activate(AppWidgetsPtr->btnconnect);
        Widget dialog = connectDialog();
        EXPECT_TRUE(isShown(dialog));
        return dialog;
    }

    // Types the three values into the dialog and presses OK.
    void connectThroughDialog(const std::string& name, const std::string& h, const std::string& p)
    {
        Widget dialog = openDialog();
        setField(AppWidgetsPtr->dbfield, name);
        setField(AppWidgetsPtr->hostfield, h);
        setField(AppWidgetsPtr->portfield, p);
        // The dialog is hidden after OK whether the attempt succeeds, fails or is never made.
        pressDialogButton(dialog, XmDIALOG_OK_BUTTON);
        EXPECT_FALSE(isShown(dialog));
    }

    void expectError(const std::string& message)
    {
        // Title and message are checked exactly, so a wrong title or extra text fails the test.
        Widget dialog = errorDialog();
        ASSERT_TRUE(isShown(dialog));
        EXPECT_EQ(dialogTitle(dialog), "Connect");
        EXPECT_EQ(messageText(dialog), message);
    }

    void dismissError()
    {
        // Presses OK only when an error dialog exists, so it can be called after any step.
        if (Widget dialog = errorDialog())
            pressDialogButton(dialog, XmDIALOG_OK_BUTTON);
    }

    // The database every test connects to; its name, host and port feed the dialog.
    TestDatabase database_;
};

// Neither the dialog nor the field pointers exist before first use; once built, the same widgets
// are reused by each later opening.
TEST_F(ConnectTest, DialogIsBuiltOnFirstUseWithLabelsAndFields)
{
    EXPECT_EQ(XtNameToWidget(AppWidgetsPtr->mainwin, "*connectdialog"), nullptr);
    EXPECT_EQ(AppWidgetsPtr->dbfield, nullptr);

    Widget dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    expectModalDialog(dialog, "Connect");
    expectManagedChildren(dialog, {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON},
                          {XmDIALOG_HELP_BUTTON, XmDIALOG_SYMBOL_LABEL, XmDIALOG_MESSAGE_LABEL});

    Widget rc = child(dialog, "rc");
    ASSERT_NE(rc, nullptr);
    expectLayout(rc, 2, XmPACK_COLUMN, XmVERTICAL);

    const std::vector<Widget> kids = children(rc);
    std::vector<std::string> names;
    for (Widget k : kids) {
        names.push_back(XtName(k));
        EXPECT_TRUE(XtIsManaged(k)) << XtName(k);
    }
    // Children come in order: the three labels, named after their own text, then the text fields
    // named database, host and port.
    EXPECT_EQ(names, (std::vector<std::string>{"Database name:", "Host name:", "Port:", "database", "host", "port"}));
    for (size_t i = 0; i < 3 && i < kids.size(); ++i) {
        EXPECT_EQ(XtClass(kids[i]), xmLabelWidgetClass);
        EXPECT_EQ(labelText(kids[i]), names[i]);
    }
    EXPECT_EQ(child(rc, "database"), AppWidgetsPtr->dbfield);
    EXPECT_EQ(child(rc, "host"), AppWidgetsPtr->hostfield);
    EXPECT_EQ(child(rc, "port"), AppWidgetsPtr->portfield);
    for (Widget field : {AppWidgetsPtr->dbfield, AppWidgetsPtr->hostfield, AppWidgetsPtr->portfield})
        EXPECT_EQ(XtClass(field), xmTextFieldWidgetClass);

    // Cancel hides it; the next opening shows the same dialog again.
    pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(isShown(dialog));
    Widget dbfield = AppWidgetsPtr->dbfield;
    EXPECT_EQ(openDialog(), dialog);
    EXPECT_EQ(AppWidgetsPtr->dbfield, dbfield);
    // The File menu's entry opens it as well.
    pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    activate(find("*fileSubmenu.connect"));
    EXPECT_TRUE(isShown(dialog));
}

// Each opening fills the fields from the current settings; Cancel stores nothing, tries nothing
// and raises no error.
TEST_F(ConnectTest, FieldsAreRefilledFromTheSettingsAndCancelKeepsThem)
{
    dbname = "first";
    host = "/somewhere";
    port = "6000";
    Widget dialog = openDialog();
    EXPECT_EQ(fieldText(AppWidgetsPtr->dbfield), "first");
    EXPECT_EQ(fieldText(AppWidgetsPtr->hostfield), "/somewhere");
    EXPECT_EQ(fieldText(AppWidgetsPtr->portfield), "6000");

    setField(AppWidgetsPtr->dbfield, "edited");
    setField(AppWidgetsPtr->hostfield, "");
    setField(AppWidgetsPtr->portfield, "7");
    pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(dbname, "first");
    EXPECT_EQ(host, "/somewhere");
    EXPECT_EQ(port, "6000");
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(errorDialog(), nullptr);

    // Not the abandoned edits: whatever the settings hold now.
    dbname = "second";
    openDialog();
    EXPECT_EQ(fieldText(AppWidgetsPtr->dbfield), "second");
    EXPECT_EQ(fieldText(AppWidgetsPtr->hostfield), "/somewhere");
    EXPECT_EQ(fieldText(AppWidgetsPtr->portfield), "6000");
}

// Spaces and tabs at both ends are stripped before the values are stored and used.
TEST_F(ConnectTest, TrimmedValuesAreStoredAndConnect)
{
    connectThroughDialog(" \t" + database_.name() + "  ", "  " + database_.host() + "\t", " " + database_.port() + " ");
    EXPECT_EQ(dbname, database_.name());
    EXPECT_EQ(host, database_.host());
    EXPECT_EQ(port, database_.port());
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(PQstatus(db), CONNECTION_OK);
    EXPECT_EQ(messageLine(), "Connected to database '" + database_.name() + "'.");
    EXPECT_EQ(errorDialog(), nullptr);
    // The name's length follows the test's process id: pad it to the width.
    EXPECT_EQ(run("select current_database() as d"),
              "QUERY: select current_database() as d;\n\nd           \n------------\n" + padded(database_.name(), 12) +
                  "\n\n");
    EXPECT_FALSE(busy());
}

// A failed attempt leaves no connection, sets the message line to "Not connected." and quotes
// libpq's text after "ERROR: ".
TEST_F(ConnectTest, FailedAttemptReportsLibpqTextAndLeavesNoConnection)
{
    const std::string h = database_.host();
    connectThroughDialog("nowhere", h, kDeadPort);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(messageLine(), "Not connected.");
    expectError("Connection to database 'nowhere' failed.\nERROR: " + libpqError(h, kDeadPort, "nowhere"));
    // The settings keep what was typed, so the user can correct it.
    EXPECT_EQ(port, kDeadPort);

    // A database the server does not know fails the same way, with the
    // server's own words.
    dismissError();
    connectThroughDialog("no_such_db", h, database_.port());
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(messageLine(), "Not connected.");
    expectError("Connection to database 'no_such_db' failed.\nERROR: " +
                libpqError(h, database_.port(), "no_such_db"));
}

// Each case has at least one empty or blank field: the error appears, the trimmed values are still
// stored, blank ones as empty strings, and the open connection stays the same and keeps answering
// queries.
TEST_F(ConnectTest, EmptyOrBlankFieldMakesNoAttempt)
{
    struct Case {
        std::string name, host, port;
    };
    const std::string n = database_.name(), h = database_.host(), p = database_.port();
    const Case cases[] = {
        {"", h, p}, {n, "", p}, {n, h, ""}, {"   ", h, p}, {n, " \t ", p}, {n, h, "\t"}, {"", "", ""},
    };
    // The values in the table are either all blanks or free of them.
    auto blanksToEmpty = [](const std::string& v) {
        return v.find_first_not_of(" \t") == std::string::npos ? std::string() : v;
    };
    // An open connection first, so that each case can show it survives.
    pointSettingsAt(database_);
    ASSERT_EQ(DB_Connect(), 1);
    PGconn* handle = db;
    const std::string line = messageLine();

    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.name + "' '" + c.host + "' '" + c.port + "'");
        connectThroughDialog(c.name, c.host, c.port);
        expectError("Make sure all fields are filled!");
        dismissError();
        // All three are stored, trimmed, before anything is tested.
        EXPECT_EQ(dbname, blanksToEmpty(c.name));
        EXPECT_EQ(host, blanksToEmpty(c.host));
        EXPECT_EQ(port, blanksToEmpty(c.port));
        // No attempt: the open connection is the same and still works.
        EXPECT_EQ(db, handle);
        EXPECT_EQ(connected, 1);
        EXPECT_EQ(messageLine(), line);
        EXPECT_EQ(run("select 1 as a"), "QUERY: select 1 as a;\n\na           \n------------\n1           \n\n");

        // Reopening shows the emptied setting.
        Widget dialog = openDialog();
        EXPECT_EQ(fieldText(AppWidgetsPtr->dbfield), dbname);
        EXPECT_EQ(fieldText(AppWidgetsPtr->hostfield), host);
        EXPECT_EQ(fieldText(AppWidgetsPtr->portfield), port);
        pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    }
}

// With no connection open, the blank port still gives the error and leaves db null.
TEST_F(ConnectTest, EmptyFieldWithoutConnectionMakesNoAttempt)
{
    const std::string line = messageLine();
    connectThroughDialog(database_.name(), database_.host(), " ");
    expectError("Make sure all fields are filled!");
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(messageLine(), line);
}

// A new attempt closes the old connection first: its backend disappears even when the new attempt
// fails, and Execute then reports "No Connection to database." in a Query dialog.
TEST_F(ConnectTest, ReconnectClosesTheOldConnectionFirst)
{
    pointSettingsAt(database_);
    ASSERT_EQ(DB_Connect(), 1);
    // The backend pid tells connections apart on the server side.
    const int first = PQbackendPID(db);

    // To the same place: a new backend, the old one is gone.
    connectThroughDialog(database_.name(), database_.host(), database_.port());
    ASSERT_EQ(connected, 1);
    const int second = PQbackendPID(db);
    EXPECT_NE(second, first);
    EXPECT_TRUE(backendGone(database_, first));

    // To an unreachable place: closed, then not connected at all.
    connectThroughDialog(database_.name(), database_.host(), kDeadPort);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(messageLine(), "Not connected.");
    expectError("Connection to database '" + database_.name() + "' failed.\nERROR: " +
                libpqError(database_.host(), kDeadPort, database_.name()));
    EXPECT_TRUE(backendGone(database_, second));

    dismissError();
    setEditText("select 1");
    activate(AppWidgetsPtr->btnexe);
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    EXPECT_EQ(dialogTitle(error), "Query");
    EXPECT_EQ(messageText(error), "No Connection to database.");
}

// Values as long as the fields take are stored, retried and shown again whole; only the error
// dialog shortens them.
TEST_F(ConnectTest, LongValuesAreKeptWhole)
{
    struct Case {
        const char* what;
        std::string name, host, port;
        bool connects;
    };
    const std::string n = database_.name(), h = database_.host(), p = database_.port();
    const Case cases[] = {
        // As long as the fields take.
        {"database", std::string(255, 'd'), h, p, false},
        {"host", n, "/" + std::string(254, 'h'), p, false},
        // libpq reads the port as a number: the leading zeros only count
        // if nothing of them is cut.
        {"port", n, h, std::string(10 - p.size(), '0') + p, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connectThroughDialog(c.name, c.host, c.port);
        EXPECT_EQ(dbname, c.name);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        if (c.connects) {
            EXPECT_EQ(connected, 1);
            EXPECT_EQ(messageLine(), "Connected to database '" + c.name + "'.");
        } else {
            // The dialog shows the value shortened to fit the screen.
            EXPECT_EQ(connected, 0);
            Widget dialog = errorDialog();
            ASSERT_TRUE(isShown(dialog));
            // rfind from position 0 returns 0 only when the message starts with that text, here
            // the first 20 characters of the name.
            EXPECT_EQ(messageText(dialog).rfind("Connection to database '" + c.name.substr(0, 20), 0), 0u);
            dismissError();
        }
        Widget dialog = openDialog();
        EXPECT_EQ(fieldText(AppWidgetsPtr->dbfield), c.name);
        EXPECT_EQ(fieldText(AppWidgetsPtr->hostfield), c.host);
        EXPECT_EQ(fieldText(AppWidgetsPtr->portfield), c.port);
        pressDialogButton(dialog, XmDIALOG_CANCEL_BUTTON);
    }
}

// Checks that busy() sees the grab before relying on it, then that both a failed and a successful
// DB_Connect leave the busy state released.
TEST_F(ConnectTest, BusyStateIsReleasedAfterEachAttempt)
{
    // The probe sees the busy state's grab.
    ASSERT_FALSE(busy());
    DB_Grab();
    ASSERT_TRUE(busy());
    DB_UnGrab();
    ASSERT_FALSE(busy());

    dbname = database_.name();
    host = database_.host();
    port = kDeadPort;
    EXPECT_EQ(DB_Connect(), 0);
    EXPECT_FALSE(busy());

    port = database_.port();
    EXPECT_EQ(DB_Connect(), 1);
    EXPECT_FALSE(busy());
    EXPECT_EQ(messageLine(), "Connected to database '" + database_.name() + "'.");
}

}  // namespace
