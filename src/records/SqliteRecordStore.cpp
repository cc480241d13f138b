/*
 * Keeps each job's record in one SQLite file and serves it back. open makes the folder if asked,
 * opens the connection, sets the busy timeout, foreign keys, full sync and WAL, then runs each
 * missing migration, raising user_version one step at a time. write upserts the jobs row, raising
 * its revision on every rewrite, and replaces the job's files and texts in the same transaction.
 * find and unsent read job rows and then fill each record's files and texts through loadDetails,
 * while summarize runs its day counts, medians and failing texts inside one read snapshot. Every
 * public method takes mutex_ before touching the single connection, and the private helpers run
 * under that lock.
 */
#include "records/SqliteRecordStore.h"

#include "records/FileResultColumns.h"
#include "records/RecordFilterSql.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace quor {

namespace {

// Each entry brings the schema from its index to the next version; never edit one that shipped.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE jobs ("
    " id TEXT PRIMARY KEY,"
    " host TEXT NOT NULL, tool_version TEXT NOT NULL,"
    " device_name TEXT NOT NULL, device_path TEXT NOT NULL, device_serial TEXT NOT NULL,"
    " flash_name TEXT NOT NULL, flash_size INTEGER NOT NULL,"
    " started_at TEXT NOT NULL, ended_at TEXT, duration_ms INTEGER,"
    " erase_objects INTEGER NOT NULL, erase_customization INTEGER NOT NULL, erase_whole_flash INTEGER NOT NULL,"
    " upload INTEGER NOT NULL, verify INTEGER NOT NULL, check_skipped INTEGER NOT NULL,"
    " outcome TEXT NOT NULL, last_status TEXT NOT NULL, warning_count INTEGER NOT NULL,"
    " sectors_read INTEGER NOT NULL, sectors_programmed INTEGER NOT NULL,"
    " bytes_sent INTEGER NOT NULL, bytes_received INTEGER NOT NULL,"
    " revision INTEGER NOT NULL, sent_revision INTEGER NOT NULL DEFAULT -1);"
    "CREATE INDEX jobs_by_start ON jobs(started_at);"
    "CREATE INDEX jobs_by_device ON jobs(device_name, started_at);"
    "CREATE INDEX jobs_unsent ON jobs(sent_revision, revision);"
    "CREATE TABLE job_files ("
    " job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE, position INTEGER NOT NULL,"
    " kind TEXT NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL, target TEXT NOT NULL,"
    " PRIMARY KEY (job_id, position)) WITHOUT ROWID;"
    "CREATE INDEX job_files_by_sha256 ON job_files(sha256);"
    "CREATE INDEX job_files_by_name ON job_files(name);"
    "CREATE TABLE job_texts ("
    " job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,"
    " kind TEXT NOT NULL, position INTEGER NOT NULL, text TEXT NOT NULL,"
    " PRIMARY KEY (job_id, kind, position)) WITHOUT ROWID;",
    // 1 -> 2: what became of each file; files kept before are of no known result.
    "ALTER TABLE job_files ADD COLUMN result TEXT NOT NULL DEFAULT 'unknown';"
    "ALTER TABLE job_files ADD COLUMN bytes_sent INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE job_files ADD COLUMN sectors_programmed INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE job_files ADD COLUMN differing_sectors TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE job_files ADD COLUMN overwritten_by TEXT NOT NULL DEFAULT '';",
    // 2 -> 3: a summary walks one covering index in day order and leaves the rows alone. The
    // day is kept by triggers, so that a row written by any program (a restore, sqlite3) has it.
    "ALTER TABLE jobs ADD COLUMN started_day TEXT NOT NULL DEFAULT '';"
    "UPDATE jobs SET started_day = substr(started_at, 1, 10);"
    "CREATE TRIGGER jobs_day_on_insert AFTER INSERT ON jobs BEGIN"
    " UPDATE jobs SET started_day = substr(NEW.started_at, 1, 10) WHERE rowid = NEW.rowid; END;"
    "CREATE TRIGGER jobs_day_on_update AFTER UPDATE OF started_at ON jobs BEGIN"
    " UPDATE jobs SET started_day = substr(NEW.started_at, 1, 10) WHERE rowid = NEW.rowid; END;"
    "CREATE INDEX jobs_by_day ON jobs(started_day, duration_ms, outcome, warning_count, started_at);"
    "CREATE INDEX jobs_failing ON jobs(outcome, last_status, started_at);"
    "CREATE INDEX jobs_by_serial ON jobs(device_serial, started_at);",
};
// Adding a migration without raising kRecordStoreSchemaVersion, or the reverse, stops the build,
// so migrate's loop only indexes entries that exist.
static_assert(std::size(kMigrations) == kRecordStoreSchemaVersion);

// recordFromRow reads these by position (0 id through 21 bytes_received), and unsent reads
// revision as column 22, so inserting a column here shifts them all. duration_ms and warning_count
// are not selected.
constexpr const char* kJobColumns =
    "id, host, tool_version, device_name, device_path, device_serial, flash_name, flash_size, started_at, ended_at,"
    " erase_objects, erase_customization, erase_whole_flash, upload, verify, check_skipped, outcome, last_status,"
    " sectors_read, sectors_programmed, bytes_sent, bytes_received, revision";

// A record written by a busy station waits this long for another writer, never longer: a
// job is not to be held up by its history.
constexpr int kBusyTimeoutMs = 250;

// SQLite integers are signed 64-bit. The cast keeps the bits, so a value above INT64_MAX is stored
// negative and the unsigned casts on read turn it back into the same value.
std::int64_t stored(std::uint64_t value)
{
    return static_cast<std::int64_t>(value);
}

std::optional<int> schemaVersion(SqliteConnection& db, std::string& problem)
{
    SqliteStatement statement = db.prepare("PRAGMA user_version");
    if (!statement) {
        problem = db.error();
        return std::nullopt;
    }
    if (!statement.step()) {
        problem = statement.error().empty() ? "no schema version" : statement.error();
        return std::nullopt;
    }
    return static_cast<int>(statement.integer(0));
}

// Returns null when the schema is current, otherwise the error. Each step's SQL and its version
// bump commit together, and a failure returns before that commit. Example: a version-1 file runs
// kMigrations[1] and then kMigrations[2], ending at 3.
std::optional<std::string> migrate(SqliteConnection& db)
{
    std::string problem;
    const auto version = schemaVersion(db, problem);
    if (!version)
        return problem;
    // A newer schema is refused, because these migrations cannot describe it and writing to it
    // could mismatch its columns.
    if (*version > kRecordStoreSchemaVersion)
        return "its schema version " + std::to_string(*version) + " is newer than this program's (" +
               std::to_string(kRecordStoreSchemaVersion) + ")";
    for (int from = *version; from < kRecordStoreSchemaVersion; ++from) {
        SqliteTransaction transaction(db);
        if (transaction.problem())
            return transaction.problem();
        if (auto failed = db.execute(kMigrations[from]))
            return failed;
        const std::string bump = "PRAGMA user_version = " + std::to_string(from + 1);
        if (auto failed = db.execute(bump.c_str()))
            return failed;
        if (auto failed = transaction.commit())
            return failed;
    }
    return std::nullopt;
}

// Reads columns in kJobColumns order. A start time that does not parse becomes a default
// RecordTime. A null ended_at leaves `ended` as it was, and a non-null one gets parseRecordTime's
// result as is. The revision is not read here.
JobRecord recordFromRow(const SqliteStatement& row)
{
    JobRecord record;
    record.id = row.text(0);
    record.host = row.text(1);
    record.toolVersion = row.text(2);
    record.deviceName = row.text(3);
    record.devicePath = row.text(4);
    record.deviceSerial = row.text(5);
    record.flashName = row.text(6);
    record.flashSize = static_cast<std::uint64_t>(row.integer(7));
    record.started = parseRecordTime(row.text(8)).value_or(RecordTime{});
    if (!row.isNull(9))
        record.ended = parseRecordTime(row.text(9));
    record.eraseObjects = row.integer(10) != 0;
    record.eraseCustomization = row.integer(11) != 0;
    record.eraseWholeFlash = row.integer(12) != 0;
    record.upload = row.integer(13) != 0;
    record.verify = row.integer(14) != 0;
    record.checkSkipped = row.integer(15) != 0;
    record.outcome = row.text(16);
    record.lastStatus = row.text(17);
    record.sectorsRead = static_cast<std::uint64_t>(row.integer(18));
    record.sectorsProgrammed = static_cast<std::uint64_t>(row.integer(19));
    record.bytesSent = static_cast<std::uint64_t>(row.integer(20));
    record.bytesReceived = static_cast<std::uint64_t>(row.integer(21));
    return record;
}

// One snapshot for several reads: a job written meanwhile is seen by all of them or by none.
class ReadSnapshot {
public:
    // open_ is true only when BEGIN returned no error, so a failed BEGIN never leads to a stray
    // COMMIT. A plain SQLite BEGIN is deferred: the snapshot starts at the first read, which is
    // countDays' query.
    explicit ReadSnapshot(SqliteConnection& db) : db_(db), open_(!db.execute("BEGIN")) {}
    // Ending a transaction that only read changes nothing in the file. The COMMIT's result is not
    // checked.
    ~ReadSnapshot()
    {
        if (open_)
            db_.execute("COMMIT");
    }
    // Not copyable, so exactly one object ends the transaction it began.
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    SqliteConnection& db_;
    bool open_;
};

// The filter, and the days its time bounds fall in: redundant for the result, they let the
// summary's index be read from the first day in range instead of from the start.
FilterSql summaryFilterSql(const RecordFilter& filter)
{
    FilterSql sql = filterSql(filter, SqlDialect::Sqlite);
    constexpr std::size_t kDayLength = 10; // "2026-12-13" of "2026-12-13T21:05:00.123Z"
    // The day bounds are inclusive and coarser than the exact time bounds from filterSql. A since
    // of 2026-12-13T21:05 admits all of that day here, and filterSql's own condition drops the
    // earlier rows. Each value is pushed in the same order as its `?`, after filterSql's values.
    if (filter.since) {
        sql.where += " AND jobs.started_day >= ?";
        sql.values.push_back(formatRecordTime(*filter.since).substr(0, kDayLength));
    }
    if (filter.until) {
        sql.where += " AND jobs.started_day <= ?";
        sql.values.push_back(formatRecordTime(*filter.until).substr(0, kDayLength));
    }
    return sql;
}

// Binds values[i] to parameter i+1, exactly the placeholders of sql.where. Any parameter a caller
// adds after the filter is numbered from values.size()+1.
void bindFilter(SqliteStatement& statement, const FilterSql& sql)
{
    for (std::size_t i = 0; i < sql.values.size(); ++i)
        statement.bind(static_cast<int>(i + 1), sql.values[i]);
}

// A statement that fails to prepare is returned unbound. Callers test it and take db.error().
SqliteStatement prepareFiltered(SqliteConnection& db, const std::string& text, const FilterSql& sql)
{
    SqliteStatement statement = db.prepare(text);
    if (statement)
        bindFilter(statement, sql);
    return statement;
}

// Per day, newest first; `ended` gets each day's number of jobs that ended.
std::optional<std::string> countDays(SqliteConnection& db, const FilterSql& sql, std::vector<DaySummary>& days,
                                     std::vector<std::int64_t>& ended)
{
    // count(duration_ms) counts only non-null durations, which are the jobs that ended, and
    // findMedians uses that count for its offset. Each sum(condition) counts matching rows, since
    // a comparison yields 1 or 0. Every group has at least one row, so none of the sums is null.
    SqliteStatement rows = prepareFiltered(
        db,
        "SELECT started_day, count(*), sum(outcome = 'completed'), sum(outcome = 'completed' AND warning_count > 0),"
        " sum(outcome = 'failed'), sum(outcome = 'aborted'), count(duration_ms) FROM jobs WHERE " +
            sql.where + " GROUP BY started_day ORDER BY started_day DESC",
        sql);
    if (!rows)
        return db.error();
    while (rows.step()) {
        DaySummary day;
        day.day = rows.text(0);
        day.jobs = static_cast<std::uint64_t>(rows.integer(1));
        day.completed = static_cast<std::uint64_t>(rows.integer(2));
        day.withWarnings = static_cast<std::uint64_t>(rows.integer(3));
        day.failed = static_cast<std::uint64_t>(rows.integer(4));
        day.aborted = static_cast<std::uint64_t>(rows.integer(5));
        // Outcomes other than the three counted ones land here. For example, 10 jobs with 7
        // completed, 1 failed and 1 aborted leave 1 unfinished. withWarnings is part of completed
        // and is not subtracted.
        day.unfinished = day.jobs - day.completed - day.failed - day.aborted;
        days.push_back(std::move(day));
        ended.push_back(rows.integer(6));
    }
    // step returns false both at the end of the rows and on an error, and only the error text
    // tells the two apart.
    if (!rows.error().empty())
        return rows.error();
    return std::nullopt;
}

// The lower middle duration of each day's ended jobs, taken off the index in its order: half
// a day's entries are stepped over, none is sorted.
std::optional<std::string> findMedians(SqliteConnection& db, const FilterSql& sql, std::vector<DaySummary>& days,
                                       const std::vector<std::int64_t>& ended)
{
    // Prepared once for all days. For each day, the filter values, the day and the offset are
    // bound again after reset.
    SqliteStatement middle = prepareFiltered(db,
                                             "SELECT duration_ms FROM jobs WHERE " + sql.where +
                                                 " AND started_day = ? AND duration_ms IS NOT NULL"
                                                 " ORDER BY duration_ms LIMIT 1 OFFSET ?",
                                             sql);
    if (!middle)
        return db.error();
    // The day and offset placeholders follow the filter's: with 3 filter values, the day is ?4 and
    // the offset ?5.
    const int dayParameter = static_cast<int>(sql.values.size()) + 1;
    for (std::size_t i = 0; i < days.size(); ++i) {
        // A day with no ended job runs no query and keeps the default median.
        if (ended[i] == 0)
            continue;
        middle.reset();
        bindFilter(middle, sql);
        // (n-1)/2 picks the lower middle. 4 ended jobs give offset 1, the second shortest, and 5
        // give offset 2, the true middle.
        middle.bind(dayParameter, days[i].day).bind(dayParameter + 1, (ended[i] - 1) / 2);
        // Inside the snapshot, the offset is below the day's count of ended jobs. A missing row
        // without an error leaves the median as it was.
        if (middle.step())
            days[i].medianDuration = std::chrono::milliseconds{middle.integer(0)};
        else if (!middle.error().empty())
            return middle.error();
    }
    return std::nullopt;
}

// Returns the five most frequent last_status texts of failed jobs. Ties are ordered by text, so
// equal counts always list in the same order.
std::optional<std::string> countFailingTexts(SqliteConnection& db, const FilterSql& sql,
                                             std::vector<std::pair<std::string, std::uint64_t>>& texts)
{
    SqliteStatement failing = prepareFiltered(db,
                                              "SELECT last_status, count(*) FROM jobs WHERE " + sql.where +
                                                  " AND outcome = 'failed' GROUP BY last_status"
                                                  " ORDER BY count(*) DESC, last_status LIMIT 5",
                                              sql);
    if (!failing)
        return db.error();
    while (failing.step())
        texts.emplace_back(failing.text(0), static_cast<std::uint64_t>(failing.integer(1)));
    if (!failing.error().empty())
        return failing.error();
    return std::nullopt;
}

} // namespace

// A relative or empty XDG_DATA_HOME falls back to HOME. This only names the path; open creates the
// folder when asked.
std::string defaultRecordsPath()
{
    std::filesystem::path base;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / "QuorDownloader" / "records.sqlite3").string();
}

// Private: only open builds a store, and only after the connection is configured and migrated.
SqliteRecordStore::SqliteRecordStore(std::string path, std::unique_ptr<SqliteConnection> db)
    : path_(std::move(path)), db_(std::move(db))
{
}

// create_directories reports no error for a folder that already exists. A bare file name has an
// empty parent, which means the current folder, so nothing is made.
std::unique_ptr<SqliteRecordStore> SqliteRecordStore::open(const std::string& path, bool create, std::string& problem)
{
    if (create) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code error;
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
        if (error) {
            problem = "cannot make " + folder.string() + ": " + error.message();
            return nullptr;
        }
    }
    auto db = std::make_unique<SqliteConnection>(path, create);
    if (!db->ok()) {
        problem = db->error();
        return nullptr;
    }
    db->setBusyTimeout(kBusyTimeoutMs);
    // WAL lets the history be read while a station writes; FULL keeps the record of a job that
    // started across a power cut. A read-only file stays in the mode it has.
    if (auto failed = db->execute("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL")) {
        problem = *failed;
        return nullptr;
    }
    // Its result is not checked, so a file that cannot switch journal mode still opens.
    db->execute("PRAGMA journal_mode = WAL");
    // Runs on every open, so an older file is upgraded before any read or write. A file already at
    // the current version runs no step.
    if (auto failed = migrate(*db)) {
        problem = *failed;
        return nullptr;
    }
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<SqliteRecordStore>(new SqliteRecordStore(path, std::move(db)));
}

// Start and end both upsert the same row by id, so the end overwrites what the start wrote.
std::optional<std::string> SqliteRecordStore::jobStarted(const JobRecord& record)
{
    return write(record);
}

std::optional<std::string> SqliteRecordStore::jobEnded(const JobRecord& record)
{
    return write(record);
}

// Under mutex_ and one transaction, the job row upsert, the deletion of its files and texts, and
// their reinsertion commit together, so a reader never sees half a record. A new id gets revision
// 0, and each later write of that id adds 1. This lifts revision above sent_revision (default -1)
// and puts the record back in the outbox.
std::optional<std::string> SqliteRecordStore::write(const JobRecord& record)
{
    std::lock_guard lock(mutex_);
    SqliteTransaction transaction(*db_);
    if (transaction.problem())
        return transaction.problem();
    // The update sets every column from the same numbered parameters as the insert, so no stale
    // value remains. sent_revision is never touched here.
    SqliteStatement job = db_->prepare(
        "INSERT INTO jobs (id, host, tool_version, device_name, device_path, device_serial, flash_name, flash_size,"
        " started_at, ended_at, duration_ms, erase_objects, erase_customization, erase_whole_flash, upload, verify,"
        " check_skipped, outcome, last_status, warning_count, sectors_read, sectors_programmed, bytes_sent,"
        " bytes_received, revision)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
        " ?22, ?23, ?24, 0)"
        " ON CONFLICT (id) DO UPDATE SET host = ?2, tool_version = ?3, device_name = ?4, device_path = ?5,"
        " device_serial = ?6, flash_name = ?7, flash_size = ?8, started_at = ?9, ended_at = ?10, duration_ms = ?11,"
        " erase_objects = ?12, erase_customization = ?13, erase_whole_flash = ?14, upload = ?15, verify = ?16,"
        " check_skipped = ?17, outcome = ?18, last_status = ?19, warning_count = ?20, sectors_read = ?21,"
        " sectors_programmed = ?22, bytes_sent = ?23, bytes_received = ?24, revision = revision + 1");
    if (!job)
        return db_->error();
    job.bind(1, record.id).bind(2, record.host).bind(3, record.toolVersion);
    job.bind(4, record.deviceName).bind(5, record.devicePath).bind(6, record.deviceSerial);
    job.bind(7, record.flashName).bind(8, stored(record.flashSize));
    job.bind(9, formatRecordTime(record.started));
    // An unfinished job stores NULL end time and duration. The summary's count(duration_ms) and
    // median query rely on those nulls to skip it.
    if (record.ended) {
        job.bind(10, formatRecordTime(*record.ended));
        job.bind(11, static_cast<std::int64_t>(record.duration().count()));
    } else {
        job.bindNull(10).bindNull(11);
    }
    job.bind(12, std::int64_t{record.eraseObjects}).bind(13, std::int64_t{record.eraseCustomization});
    job.bind(14, std::int64_t{record.eraseWholeFlash}).bind(15, std::int64_t{record.upload});
    job.bind(16, std::int64_t{record.verify}).bind(17, std::int64_t{record.checkSkipped});
    job.bind(18, record.outcome).bind(19, record.lastStatus);
    // Only the number of warnings goes in the row, for the summary. Their texts go to job_texts
    // below.
    job.bind(20, static_cast<std::int64_t>(record.warnings.size()));
    job.bind(21, stored(record.sectorsRead)).bind(22, stored(record.sectorsProgrammed));
    job.bind(23, stored(record.bytesSent)).bind(24, stored(record.bytesReceived));
    if (auto failed = job.run())
        return failed;

    // The files and texts of a record are rewritten whole: a record has a handful of each.
    for (const char* table : {"DELETE FROM job_files WHERE job_id = ?", "DELETE FROM job_texts WHERE job_id = ?"}) {
        SqliteStatement clear = db_->prepare(table);
        if (!clear)
            return db_->error();
        if (auto failed = clear.bind(1, record.id).run())
            return failed;
    }
    SqliteStatement file = db_->prepare(
        "INSERT INTO job_files (job_id, position, kind, name, path, size, sha256, target, result, bytes_sent,"
        " sectors_programmed, differing_sectors, overwritten_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!file)
        return db_->error();
    // position is the vector index, and loadDetails orders by it to rebuild the list in the same
    // order.
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const RecordedFile& f = record.files[i];
        file.reset();
        file.bind(1, record.id).bind(2, static_cast<std::int64_t>(i)).bind(3, f.kind).bind(4, f.name);
        file.bind(5, f.path).bind(6, stored(f.size)).bind(7, f.sha256).bind(8, f.target);
        file.bind(9, f.result).bind(10, stored(f.bytesSent)).bind(11, stored(f.sectorsProgrammed));
        file.bind(12, sectorListText(f.differingSectors)).bind(13, nameListText(f.overwrittenBy));
        if (auto failed = file.run())
            return failed;
    }
    SqliteStatement text = db_->prepare("INSERT INTO job_texts (job_id, kind, position, text) VALUES (?, ?, ?, ?)");
    if (!text)
        return db_->error();
    // Warnings and problems share one table, told apart by kind and each numbered from 0.
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"warning", &record.warnings},
                                                                             {"problem", &record.problems}};
    for (const auto& [kind, list] : lists) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            text.reset();
            text.bind(1, record.id).bind(2, kind).bind(3, static_cast<std::int64_t>(i)).bind(4, (*list)[i]);
            if (auto failed = text.run())
                return failed;
        }
    }
    // An earlier return skips this commit, so nothing of a failed write is committed.
    return transaction.commit();
}

// Uses no lock or transaction of its own; its callers hold mutex_. Files come back in write order,
// and texts by kind and then position. Any kind other than "warning" goes to problems. Items are
// appended after whatever the vectors already hold.
std::optional<std::string> SqliteRecordStore::loadDetails(JobRecord& record)
{
    SqliteStatement files = db_->prepare(
        "SELECT kind, name, path, size, sha256, target, result, bytes_sent, sectors_programmed, differing_sectors,"
        " overwritten_by FROM job_files WHERE job_id = ? ORDER BY position");
    if (!files)
        return db_->error();
    files.bind(1, record.id);
    while (files.step())
        record.files.push_back({files.text(0), files.text(1), files.text(2),
                                static_cast<std::uint64_t>(files.integer(3)), files.text(4), files.text(5),
                                files.text(6), static_cast<std::uint64_t>(files.integer(7)),
                                static_cast<std::uint64_t>(files.integer(8)), sectorListFrom(files.text(9)),
                                nameListFrom(files.text(10))});
    if (!files.error().empty())
        return files.error();
    SqliteStatement texts = db_->prepare("SELECT kind, text FROM job_texts WHERE job_id = ? ORDER BY kind, position");
    if (!texts)
        return db_->error();
    texts.bind(1, record.id);
    while (texts.step())
        (texts.text(0) == "warning" ? record.warnings : record.problems).push_back(texts.text(1));
    if (!texts.error().empty())
        return texts.error();
    return std::nullopt;
}

// `where` and `texts` come from filterSql, with texts binding ?1..?n in order. `tail` is appended
// unbound, and callers build it from fixed text and a number. All job rows are read first, then
// each record's details, so N records cost 2N more queries.
std::optional<std::vector<JobRecord>> SqliteRecordStore::select(const std::string& where,
                                                                const std::vector<std::string>& texts,
                                                                const std::string& tail, std::string& problem)
{
    SqliteStatement rows = db_->prepare(std::string("SELECT ") + kJobColumns + " FROM jobs WHERE " + where + tail);
    if (!rows) {
        problem = db_->error();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        rows.bind(static_cast<int>(i + 1), texts[i]);
    std::vector<JobRecord> records;
    while (rows.step())
        records.push_back(recordFromRow(rows));
    if (!rows.error().empty()) {
        problem = rows.error();
        return std::nullopt;
    }
    for (JobRecord& record : records) {
        if (auto failed = loadDetails(record)) {
            problem = *failed;
            return std::nullopt;
        }
    }
    return records;
}

// A limit of 0 adds no LIMIT. Ties on started_at are ordered by id, so repeated calls list records
// in the same order.
std::optional<std::vector<JobRecord>> SqliteRecordStore::find(const RecordFilter& filter, std::string& problem)
{
    std::lock_guard lock(mutex_);
    const FilterSql sql = filterSql(filter, SqlDialect::Sqlite);
    std::string tail = " ORDER BY started_at DESC, id";
    if (filter.limit)
        tail += " LIMIT " + std::to_string(filter.limit);
    return select(sql.where, sql.values, tail, problem);
}

// The three queries share summaryFilterSql's values and one snapshot, so the ended counts used for
// the offsets match the rows the median query sees. The snapshot is declared after the lock, so it
// ends before the lock is released.
std::optional<RecordSummary> SqliteRecordStore::summarize(const RecordFilter& filter, std::string& problem)
{
    std::lock_guard lock(mutex_);
    const FilterSql sql = summaryFilterSql(filter);
    const ReadSnapshot snapshot(*db_);
    RecordSummary summary;
    std::vector<std::int64_t> ended;
    if (auto failed = countDays(*db_, sql, summary.days, ended)) {
        problem = *failed;
        return std::nullopt;
    }
    if (auto failed = findMedians(*db_, sql, summary.days, ended)) {
        problem = *failed;
        return std::nullopt;
    }
    if (auto failed = countFailingTexts(*db_, sql, summary.failingTexts)) {
        problem = *failed;
        return std::nullopt;
    }
    return summary;
}

// Column 22 is revision, returned with each record so markSent can note exactly the revision that
// was sent. A limit of 0 returns no records.
std::optional<std::vector<OutboxRecord>> SqliteRecordStore::unsent(std::size_t limit, std::string& problem)
{
    std::lock_guard lock(mutex_);
    SqliteStatement rows = db_->prepare(std::string("SELECT ") + kJobColumns +
                                        " FROM jobs WHERE sent_revision < revision ORDER BY started_at, id LIMIT ?");
    if (!rows) {
        problem = db_->error();
        return std::nullopt;
    }
    rows.bind(1, static_cast<std::int64_t>(limit));
    std::vector<OutboxRecord> records;
    while (rows.step())
        records.push_back({recordFromRow(rows), rows.integer(22)});
    if (!rows.error().empty()) {
        problem = rows.error();
        return std::nullopt;
    }
    for (OutboxRecord& entry : records) {
        if (auto failed = loadDetails(entry.record)) {
            problem = *failed;
            return std::nullopt;
        }
    }
    return records;
}

// sent_revision only rises, so marking an older revision after a newer one changes nothing. If the
// job was rewritten after unsent read it, it stays unsent: read at revision 2, rewritten to 3,
// markSent(id, 2) sets sent_revision 2, which is still below 3. An unknown id updates no row and
// returns no error.
std::optional<std::string> SqliteRecordStore::markSent(const std::string& id, std::int64_t revision)
{
    std::lock_guard lock(mutex_);
    SqliteStatement mark = db_->prepare("UPDATE jobs SET sent_revision = ? WHERE id = ? AND sent_revision < ?");
    if (!mark)
        return db_->error();
    return mark.bind(1, revision).bind(2, id).bind(3, revision).run();
}

} // namespace quor
