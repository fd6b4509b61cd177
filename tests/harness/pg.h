// A fresh database on the test run's PostgreSQL server, for one test.
#ifndef KORVU_TEST_PG_H
#define KORVU_TEST_PG_H

#include <memory>
#include <string>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// Owners of what libpq hands over.
struct PQfinishDeleter {
    void operator()(PGconn* conn) const;
};
// A connection, closed with PQfinish.
using PgConnection = std::unique_ptr<PGconn, PQfinishDeleter>;

struct PQclearDeleter {
    void operator()(PGresult* result) const;
};
// A result, freed with PQclear.
using PgResult = std::unique_ptr<PGresult, PQclearDeleter>;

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
    // A second connection to the database.
    PgConnection connect() const;

private:
    std::string name_, host_, port_;
    PgConnection conn_;
};

// Fills the program's settings so that DB_Connect reaches the database.
void pointSettingsAt(const TestDatabase& database);

#endif
