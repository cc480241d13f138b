#pragma once
// The floor's shared history: a PostgreSQL database every station sends its records to and
// that anyone may read the whole floor from. The record id is the key, so a record sent twice
// is stored once, and a later state of it (the job's end) replaces the earlier one.
//
// Passwords never travel in the URL: libpq finds them in its password file, service file or
// environment, so no command line, settings file or log holds one.

#include "job/JobRecord.h"
#include "records/RecordFilter.h"
#include "records/RecordSummary.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace quor {

class PostgresRecordServer {
public:
    // Connects (waiting at most `connectTimeoutSeconds`) and makes the schema when it is not
    // there yet. Null with `problem` set when it cannot.
    static std::unique_ptr<PostgresRecordServer> connect(const std::string& url, int connectTimeoutSeconds,
                                                         std::string& problem);
    ~PostgresRecordServer();

    // The problem with `url` before anything is sent: one that is not a connection URL or
    // string, or that carries a password. None when it is fine.
    static std::optional<std::string> urlProblem(const std::string& url);

    std::optional<std::string> send(const JobRecord& record);
    std::optional<std::vector<JobRecord>> find(const RecordFilter& filter, std::string& problem);
    std::optional<RecordSummary> summarize(const RecordFilter& filter, std::string& problem);

private:
    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    explicit PostgresRecordServer(std::unique_ptr<pg_conn, Finish> connection);
    std::optional<std::string> makeSchema();
    std::optional<std::string> loadDetails(JobRecord& record);

    std::unique_ptr<pg_conn, Finish> connection_;
};

} // namespace quor
