// A fresh database on the test run's PostgreSQL server, for one test.
#ifndef KORVU_TEST_PG_H
#define KORVU_TEST_PG_H

#include <string>

typedef struct pg_conn PGconn;

class TestDatabase {
public:
    // Creates the database; the server comes from KORVU_TEST_PGHOST (its
    // socket directory) and KORVU_TEST_PGPORT, which scripts/test.sh sets.
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& name() const { return name_; }
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }

    // Runs SQL on a connection of the test's own; fails the test on error.
    void exec(const std::string& sql);
    // The first value of the first row of a query, on the test's connection.
    std::string value(const std::string& sql);
    // A second connection to the database, owned by the caller (PQfinish).
    PGconn* connect() const;

private:
    std::string name_, host_, port_;
    PGconn* conn_ = nullptr;
};

// Fills the program's settings so that DB_Connect reaches the database.
void pointSettingsAt(const TestDatabase& database);

#endif
