#include <gtest/gtest.h>

#include "pg.h"

#include <cstdlib>
#include <unistd.h>

#include <libpq-fe.h>

#include "tavin.h"

namespace {

std::string requiredEnv(const char* name)
{
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: run the tests through scripts/test.sh";
        return "";
    }
    return value;
}

PGconn* connectTo(const std::string& host, const std::string& port, const std::string& database)
{
    PGconn* conn = PQsetdb(host.c_str(), port.c_str(), nullptr, nullptr, database.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    return conn;
}

void run(PGconn* conn, const std::string& sql)
{
    PGresult* r = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
    PQclear(r);
}

}  // namespace

TestDatabase::TestDatabase()
    : name_("korvu_t" + std::to_string(getpid())),
      host_(requiredEnv("KORVU_TEST_PGHOST")),
      port_(requiredEnv("KORVU_TEST_PGPORT"))
{
    PGconn* admin = connectTo(host_, port_, "postgres");
    run(admin, "DROP DATABASE IF EXISTS " + name_);
    run(admin, "CREATE DATABASE " + name_);
    PQfinish(admin);
    conn_ = connectTo(host_, port_, name_);
}

TestDatabase::~TestDatabase()
{
    PQfinish(conn_);
    PGconn* admin = connectTo(host_, port_, "postgres");
    run(admin, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    PQfinish(admin);
}

void TestDatabase::exec(const std::string& sql)
{
    run(conn_, sql);
}

std::string TestDatabase::value(const std::string& sql)
{
    PGresult* r = PQexec(conn_, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn_);
    std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
}

PGconn* TestDatabase::connect() const
{
    return connectTo(host_, port_, name_);
}

void pointSettingsAt(const TestDatabase& database)
{
    dbname = database.name();
    host = database.host();
    port = database.port();
}
