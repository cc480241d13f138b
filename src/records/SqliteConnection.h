#pragma once
// An open SQLite database and its prepared statements, each closed by its owner. Errors come
// back as texts naming what failed; nothing here throws, since a record store must never stop
// the job that writes to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quor {

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

    explicit operator bool() const { return statement_ != nullptr; }

    // Parameters are numbered from 1, as SQLite numbers them.
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bindNull(int index);

    // True while there is a row; false at the end or on an error (see error()).
    bool step();
    // Runs the statement to its end; the error text, or none.
    std::optional<std::string> run();
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    const std::string& error() const { return error_; }

private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    std::string error_;
};

class SqliteConnection {
public:
    // Opens (creating when `create`) the database at `path`; check ok() and error().
    SqliteConnection(const std::string& path, bool create);

    bool ok() const { return db_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }

    // The statement, or an empty one with error() set.
    SqliteStatement prepare(std::string_view sql);
    // Runs one or more statements without results; the error text, or none.
    std::optional<std::string> execute(const char* sql);
    // How long a writer waits for another one's lock before it gives up.
    void setBusyTimeout(int milliseconds);
    std::int64_t changes() const;

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Close> db_;
    std::string error_;
};

// Commits on commit(), rolls back otherwise; a transaction that cannot start says why.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    const std::optional<std::string>& problem() const { return problem_; }
    std::optional<std::string> commit();

private:
    SqliteConnection& db_;
    std::optional<std::string> problem_;
    bool open_ = false;
};

} // namespace quor
