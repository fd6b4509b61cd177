/*
 * Gives each test a database of its own on the PostgreSQL server named by the environment, through
 * libpq. The constructor drops and recreates a database named after the process id, using a
 * separate admin connection to the "postgres" database, then opens the test's own connection. exec
 * and value run SQL on that connection, and connect opens further ones. The destructor closes the
 * connection and force-drops the database. Failures are reported as non-fatal test failures rather
 * than thrown.
 */
#include <gtest/gtest.h>

#include "pg.h"

#include <cstdlib>
#include <unistd.h>

#include <libpq-fe.h>

#include "tavin.h"

void PQfinishDeleter::operator()(PGconn* conn) const
{
    PQfinish(conn);
}

void PQclearDeleter::operator()(PGresult* result) const
{
    PQclear(result);
}

namespace {

// A variable that is unset or empty both count as missing: the test is marked failed but goes on
// with "", and the connection that follows then fails its own check.
std::string requiredEnv(const char* name)
{
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: run the tests through scripts/test.sh";
        return "";
    }
    return value;
}

PgConnection connectTo(const std::string& host, const std::string& port, const std::string& database)
{
    PgConnection conn(PQsetdb(host.c_str(), port.c_str(), nullptr, nullptr, database.c_str()));
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    return conn;
}

void run(PGconn* conn, const std::string& sql)
{
    PgResult r(PQexec(conn, sql.c_str()));
    ExecStatusType status = PQresultStatus(r.get());
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
}

}  // namespace

TestDatabase::TestDatabase()
    : name_("korvu_t" + std::to_string(getpid())),
      host_(requiredEnv("KORVU_TEST_PGHOST")),
      port_(requiredEnv("KORVU_TEST_PGPORT"))
{
    PgConnection admin = connectTo(host_, port_, "postgres");
    // Dropping first lets CREATE succeed even when a database of the same name, left by an earlier
    // process with the same pid, still exists.
    run(admin.get(), "DROP DATABASE IF EXISTS " + name_);
    run(admin.get(), "CREATE DATABASE " + name_);
    admin.reset();
    conn_ = connectTo(host_, port_, name_);
}

TestDatabase::~TestDatabase()
{
    // The test's connection is closed first, and FORCE ends any other sessions, such as those
    // opened by connect() or by the program, which would otherwise block the drop.
    conn_.reset();
    PgConnection admin = connectTo(host_, port_, "postgres");
    run(admin.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

void TestDatabase::exec(const std::string& sql)
{
    run(conn_.get(), sql);
}

std::string TestDatabase::value(const std::string& sql)
{
    PgResult r(PQexec(conn_.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn_.get());
    // A query that yields no rows gives "", the same as a failed one.
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

PgConnection TestDatabase::connect() const
{
    return connectTo(host_, port_, name_);
}

void pointSettingsAt(const TestDatabase& database)
{
    dbname = database.name();
    host = database.host();
    port = database.port();
}
