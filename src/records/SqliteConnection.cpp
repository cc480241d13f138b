/*
 * Wraps the SQLite C API without throwing: SqliteConnection owns the database handle and prepares
 * SqliteStatement objects, which keep a raw copy of it for error texts. Failures are stored as
 * texts in error_. SqliteTransaction brackets writes with BEGIN IMMEDIATE and rolls back in its
 * destructor unless commit succeeded.
 */
#include "records/SqliteConnection.h"

#include <sqlite3.h>

namespace quor {

void SqliteStatement::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not outlive the call.
    sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(statement_.get(), index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(statement_.get(), index);
    return *this;
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end; any other code keeps the connection's message for run() and
    // error().
    if (result != SQLITE_DONE)
        error_ = sqlite3_errmsg(db_);
    return false;
}

std::optional<std::string> SqliteStatement::run()
{
    // Any rows are stepped past and dropped.
    while (step()) {
    }
    if (!error_.empty())
        return error_;
    return std::nullopt;
}

void SqliteStatement::reset()
{
    // Rewinds the statement and sets every parameter back to NULL, so a reuse never runs with old
    // values; clearing error_ lets the next run report only its own failure.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
    error_.clear();
}

std::string SqliteStatement::text(int column) const
{
    const auto* bytes = sqlite3_column_text(statement_.get(), column);
    // A NULL column gives an empty string; isNull tells the two apart.
    if (!bytes)
        return {};
    // The length comes from sqlite3_column_bytes, so zero bytes inside the text are kept.
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(statement_.get(), column);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

void SqliteConnection::Close::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(const std::string& path, bool create)
{
    sqlite3* opened = nullptr;
    // NOMUTEX leaves the connection unserialized by SQLite, so it must not be used from two
    // threads at once.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(path.c_str(), &opened, flags, nullptr);
    db_.reset(opened); // closed even when the open failed
    if (result != SQLITE_OK)
        error_ = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result);
    else
        sqlite3_extended_result_codes(opened, 1);
}

SqliteStatement SqliteConnection::prepare(std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    // The statement pointer is finalized in case it was set, and an empty statement, which tests
    // false, is returned.
    if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_.get());
        sqlite3_finalize(statement);
        return {};
    }
    return SqliteStatement(db_.get(), statement);
}

std::optional<std::string> SqliteConnection::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK)
        return std::nullopt;
    // The message from sqlite3_exec is preferred; SQLite allocated it, so it is released with
    // sqlite3_free.
    std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return text;
}

void SqliteConnection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(db_.get(), milliseconds);
}

std::int64_t SqliteConnection::changes() const
{
    return sqlite3_changes64(db_.get());
}

SqliteTransaction::SqliteTransaction(SqliteConnection& db) : db_(db)
{
    // IMMEDIATE takes the write lock up front, so a busy database fails here, within the busy
    // timeout, rather than in the middle of the writes.
    problem_ = db_.execute("BEGIN IMMEDIATE");
    // When BEGIN fails, open_ stays false, so the destructor sends no ROLLBACK and commit()
    // returns the same problem.
    open_ = !problem_;
}

SqliteTransaction::~SqliteTransaction()
{
    if (open_)
        db_.execute("ROLLBACK");
}

std::optional<std::string> SqliteTransaction::commit()
{
    if (!open_)
        return problem_;
    auto problem = db_.execute("COMMIT");
    // A failed COMMIT leaves open_ true, so the destructor still rolls back.
    if (!problem)
        open_ = false;
    return problem;
}

} // namespace quor
