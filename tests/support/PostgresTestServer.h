#pragma once
// A PostgreSQL server of the test's own: a fresh cluster in a scratch folder, reached through a
// Unix socket only, run by an unprivileged user when the test runs as root. Stopped and removed
// with the object.

#include "support/TempDir.h"

#include <string>

namespace quor::test {

class PostgresTestServer {
public:
    PostgresTestServer();
    ~PostgresTestServer();
    PostgresTestServer(const PostgresTestServer&) = delete;
    PostgresTestServer& operator=(const PostgresTestServer&) = delete;

    // Why the server could not run here; empty when it runs.
    const std::string& unavailable() const { return unavailable_; }
    // A connection string for the database "postgres" as the cluster's owner.
    std::string url() const;
    bool start();
    bool stop();

private:
    bool run(const std::string& command) const;

    TempDir dir_;
    std::string bin_;
    std::string unavailable_;
    bool running_ = false;
};

} // namespace quor::test
