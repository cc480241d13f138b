/*
 * Keeps job records on a PostgreSQL server through the loaded libpq functions. connect checks the
 * URL with urlProblem, which also loads libpq, then opens the connection and makes the schema
 * before handing out a server. send writes one job with its files and texts inside one
 * transaction. find and summarize read jobs through a WHERE clause built by filterSql, and find
 * then fills each job's files and texts with loadDetails. Every libpq call goes through pq().
 */
#include "records/PostgresRecordServer.h"

#include "records/FileResultColumns.h"
#include "records/Libpq.h"
#include "records/RecordFilterSql.h"

#include <string_view>

namespace quor {

namespace {

// Loaded by urlProblem, which every connection passes first.
const Libpq& pq()
{
    std::string unused;
    // The problem text is discarded and the pointer is dereferenced unchecked, so pq() may be
    // called only after urlProblem has loaded the library.
    return *loadLibpq(unused);
}

struct ClearResult {
    // Used as the deleter so that every Result is freed with PQclear, including on early returns.
    void operator()(PGresult* result) const { pq().clear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// Any two stations may make the schema at once; this lock makes them take turns.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7346210519)";

// Made only of CREATE IF NOT EXISTS and ADD COLUMN IF NOT EXISTS statements, so it runs on every
// connect against empty and existing servers alike. The file and text rows of a job go with it
// when the job row is deleted.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id text PRIMARY KEY,"
    " host text NOT NULL, tool_version text NOT NULL,"
    " device_name text NOT NULL, device_path text NOT NULL, device_serial text NOT NULL,"
    " flash_name text NOT NULL, flash_size bigint NOT NULL,"
    " started_at timestamptz NOT NULL, ended_at timestamptz, duration_ms bigint,"
    " erase_objects boolean NOT NULL, erase_customization boolean NOT NULL, erase_whole_flash boolean NOT NULL,"
    " upload boolean NOT NULL, verify boolean NOT NULL, check_skipped boolean NOT NULL,"
    " outcome text NOT NULL, last_status text NOT NULL, warning_count integer NOT NULL,"
    " sectors_read bigint NOT NULL, sectors_programmed bigint NOT NULL,"
    " bytes_sent bigint NOT NULL, bytes_received bigint NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS jobs_by_start ON jobs(started_at);"
    "CREATE INDEX IF NOT EXISTS jobs_by_host ON jobs(host, started_at);"
    "CREATE INDEX IF NOT EXISTS jobs_by_device ON jobs(device_name, started_at);"
    "CREATE INDEX IF NOT EXISTS jobs_by_serial ON jobs(device_serial, started_at);"
    "CREATE TABLE IF NOT EXISTS job_files ("
    " job_id text NOT NULL REFERENCES jobs(id) ON DELETE CASCADE, position integer NOT NULL,"
    " kind text NOT NULL, name text NOT NULL, path text NOT NULL, size bigint NOT NULL,"
    " sha256 text NOT NULL, target text NOT NULL, PRIMARY KEY (job_id, position));"
    // What became of each file: added to a server whose table stations made before.
    "ALTER TABLE job_files ADD COLUMN IF NOT EXISTS result text NOT NULL DEFAULT 'unknown';"
    "ALTER TABLE job_files ADD COLUMN IF NOT EXISTS bytes_sent bigint NOT NULL DEFAULT 0;"
    "ALTER TABLE job_files ADD COLUMN IF NOT EXISTS sectors_programmed bigint NOT NULL DEFAULT 0;"
    "ALTER TABLE job_files ADD COLUMN IF NOT EXISTS differing_sectors text NOT NULL DEFAULT '';"
    "ALTER TABLE job_files ADD COLUMN IF NOT EXISTS overwritten_by text NOT NULL DEFAULT '';"
    "CREATE INDEX IF NOT EXISTS job_files_by_sha256 ON job_files(sha256);"
    "CREATE INDEX IF NOT EXISTS job_files_by_name ON job_files(name);"
    "CREATE TABLE IF NOT EXISTS job_texts ("
    " job_id text NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,"
    " kind text NOT NULL, position integer NOT NULL, text text NOT NULL, PRIMARY KEY (job_id, kind, position));";

// Already quoted as an SQL literal. It yields an ISO-8601 text in UTC with milliseconds and a
// trailing Z.
constexpr const char* kTimeText = "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'";

std::string timeColumn(const char* column)
{
    // Converts the timestamp to UTC before formatting, so the text read back does not depend on
    // the server's time zone. A NULL column stays NULL.
    return std::string("to_char(") + column + " AT TIME ZONE 'UTC', " + kTimeText + ")";
}

std::string jobColumns()
{
    // The order here is the order recordFromRow reads by index, 0 to 21; warning_count and
    // duration_ms are not selected.
    return "id, host, tool_version, device_name, device_path, device_serial, flash_name, flash_size, " +
           timeColumn("started_at") + ", " + timeColumn("ended_at") +
           ", erase_objects, erase_customization, erase_whole_flash, upload, verify, check_skipped, outcome,"
           " last_status, sectors_read, sectors_programmed, bytes_sent, bytes_received";
}

std::string connectionError(PGconn* connection)
{
    std::string text = pq().errorMessage(connection);
    // Strips the trailing newline and spaces of libpq's message, so the text fits in one status
    // line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "unknown error" : text;
}

// Runs `sql` with text parameters; the result, or none with `problem` set.
Result run(PGconn* connection, const std::string& sql, const std::vector<std::string>& values, std::string& problem)
{
    // These point into `values`, which must outlive the call.
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::string& value : values)
        pointers.push_back(value.c_str());
    // Null types, lengths and formats send every parameter as text, and the final 0 asks for text
    // results.
    Result result(pq().execParams(connection, sql.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(),
                                  nullptr, nullptr, 0));
    // A null result counts as a fatal error; its message then comes from the connection instead of
    // the result.
    const ExecStatusType status = result ? pq().resultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        problem = result ? std::string(pq().resultErrorMessage(result.get())) : connectionError(connection);
        while (!problem.empty() && problem.back() == '\n')
            problem.pop_back();
        return nullptr;
    }
    return result;
}

std::optional<std::string> runCommand(PGconn* connection, const std::string& sql,
                                      const std::vector<std::string>& values = {})
{
    // The result is freed at once; only success or the problem text is kept.
    std::string problem;
    if (!run(connection, sql, values, problem))
        return problem;
    return std::nullopt;
}

std::string text(const PGresult* result, int row, int column)
{
    // Built from the value's pointer and its length; libpq gives an empty text for a NULL field.
    return std::string(pq().getvalue(result, row, column),
                       static_cast<std::size_t>(pq().getlength(result, row, column)));
}

std::uint64_t number(const PGresult* result, int row, int column)
{
    // The leading "0" lets an empty or NULL field read as 0: "" becomes "0" and gives 0, and "42"
    // becomes "042" and gives 42.
    return std::stoull("0" + text(result, row, column));
}

bool flag(const PGresult* result, int row, int column)
{
    // In text results PostgreSQL writes booleans as "t" or "f".
    return text(result, row, column) == "t";
}

std::string boolText(bool value)
{
    // Literals that PostgreSQL's boolean input accepts from a text parameter.
    return value ? "true" : "false";
}

JobRecord recordFromRow(const PGresult* rows, int row)
{
    JobRecord record;
    record.id = text(rows, row, 0);
    record.host = text(rows, row, 1);
    record.toolVersion = text(rows, row, 2);
    record.deviceName = text(rows, row, 3);
    record.devicePath = text(rows, row, 4);
    record.deviceSerial = text(rows, row, 5);
    record.flashName = text(rows, row, 6);
    record.flashSize = number(rows, row, 7);
    // A start time that fails to parse becomes a default RecordTime; an end time that is NULL or
    // fails to parse leaves ended empty.
    record.started = parseRecordTime(text(rows, row, 8)).value_or(RecordTime{});
    if (!pq().getisnull(rows, row, 9))
        record.ended = parseRecordTime(text(rows, row, 9));
    record.eraseObjects = flag(rows, row, 10);
    record.eraseCustomization = flag(rows, row, 11);
    record.eraseWholeFlash = flag(rows, row, 12);
    record.upload = flag(rows, row, 13);
    record.verify = flag(rows, row, 14);
    record.checkSkipped = flag(rows, row, 15);
    record.outcome = text(rows, row, 16);
    record.lastStatus = text(rows, row, 17);
    record.sectorsRead = number(rows, row, 18);
    record.sectorsProgrammed = number(rows, row, 19);
    record.bytesSent = number(rows, row, 20);
    record.bytesReceived = number(rows, row, 21);
    return record;
}

// Rolls back unless committed.
class ServerTransaction {
public:
    explicit ServerTransaction(PGconn* connection) : connection_(connection)
    {
        // When BEGIN fails, problem_ is set and the destructor sends no ROLLBACK.
        problem_ = runCommand(connection_, "BEGIN");
    }
    ~ServerTransaction()
    {
        // Any return before commit undoes everything sent since BEGIN, so a failed send or schema
        // leaves the server as it was.
        if (!problem_ && !committed_)
            runCommand(connection_, "ROLLBACK");
    }
    ServerTransaction(const ServerTransaction&) = delete;
    ServerTransaction& operator=(const ServerTransaction&) = delete;

    const std::optional<std::string>& problem() const { return problem_; }
    std::optional<std::string> commit()
    {
        auto failed = runCommand(connection_, "COMMIT");
        // Only a successful COMMIT counts; after a failed one, the destructor still sends
        // ROLLBACK.
        committed_ = !failed;
        return failed;
    }

private:
    PGconn* connection_;
    std::optional<std::string> problem_;
    bool committed_ = false;
};

} // namespace

void PostgresRecordServer::Finish::operator()(pg_conn* connection) const
{
    // Closes the connection through libpq and frees its memory.
    pq().finish(connection);
}

PostgresRecordServer::PostgresRecordServer(std::unique_ptr<pg_conn, Finish> connection)
    : connection_(std::move(connection))
{
}

PostgresRecordServer::~PostgresRecordServer() = default;

std::optional<std::string> PostgresRecordServer::urlProblem(const std::string& url)
{
    std::string unavailable;
    // Loads libpq first, so every later pq() call can rely on it.
    if (!loadLibpq(unavailable))
        return unavailable;
    char* error = nullptr;
    // On success this returns an option array ended by a null keyword; on failure it returns null
    // and may allocate an error text that freemem releases.
    PQconninfoOption* options = pq().conninfoParse(url.c_str(), &error);
    if (!options) {
        std::string text = error ? error : "not a connection URL";
        pq().freemem(error);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    bool password = false;
    // A password counts only when its value is non-empty.
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val)
            password = true;
    pq().conninfoFree(options);
    if (password)
        return "the URL holds a password; give it in ~/.pgpass, a service file or PGPASSWORD instead";
    return std::nullopt;
}

std::unique_ptr<PostgresRecordServer> PostgresRecordServer::connect(const std::string& url, int connectTimeoutSeconds,
                                                                    std::string& problem)
{
    if (auto bad = urlProblem(url)) {
        problem = *bad;
        return nullptr;
    }
    // The last argument 1 makes libpq read the dbname value as a full connection string, so the
    // URL's own keywords apply on top of the first two.
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    // Later keywords win, so a connect_timeout in the URL itself still holds.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "quordownloader", url.c_str(), nullptr};
    std::unique_ptr<pg_conn, Finish> connection(pq().connectdbParams(keywords, values, 1));
    // A null connection means libpq could not allocate one.
    if (!connection || pq().status(connection.get()) != CONNECTION_OK) {
        problem = connection ? connectionError(connection.get()) : "out of memory";
        return nullptr;
    }
    // The schema is made on every connect before the server is handed out; on failure the
    // connection is closed through Finish as `server` goes away.
    std::unique_ptr<PostgresRecordServer> server(new PostgresRecordServer(std::move(connection)));
    if (auto failed = server->makeSchema()) {
        problem = *failed;
        return nullptr;
    }
    return server;
}

// BEGIN, then the advisory lock, which PostgreSQL holds until this transaction ends, then the
// schema. Notices such as those from IF NOT EXISTS are held back by SET LOCAL, which also ends
// with the transaction.
std::optional<std::string> PostgresRecordServer::makeSchema()
{
    ServerTransaction transaction(connection_.get());
    if (transaction.problem())
        return transaction.problem();
    if (auto failed = runCommand(connection_.get(), kSchemaLock))
        return failed;
    if (auto failed = runCommand(connection_.get(), "SET LOCAL client_min_messages = warning"))
        return failed;
    // Several statements in one text need the simple protocol: no parameters.
    Result made(pq().exec(connection_.get(), kSchema));
    // For a text with several statements, the status checked is that of the last statement.
    if (!made || pq().resultStatus(made.get()) != PGRES_COMMAND_OK)
        return made ? std::string(pq().resultErrorMessage(made.get())) : connectionError(connection_.get());
    return transaction.commit();
}

// Writes the job row as an upsert, then replaces its file and text rows, all in one transaction.
// Sending the same id again therefore leaves exactly the latest copy.
std::optional<std::string> PostgresRecordServer::send(const JobRecord& record)
{
    PGconn* connection = connection_.get();
    ServerTransaction transaction(connection);
    if (transaction.problem())
        return transaction.problem();
    // The position in this list is the $ number in the INSERT below, $1 to $24. An unfinished job
    // gives empty texts that NULLIF turns into NULL for ended_at and duration_ms.
    const std::vector<std::string> job = {
        record.id,
        record.host,
        record.toolVersion,
        record.deviceName,
        record.devicePath,
        record.deviceSerial,
        record.flashName,
        std::to_string(record.flashSize),
        formatRecordTime(record.started),
        record.ended ? formatRecordTime(*record.ended) : std::string(),
        record.ended ? std::to_string(record.duration().count()) : std::string(),
        boolText(record.eraseObjects),
        boolText(record.eraseCustomization),
        boolText(record.eraseWholeFlash),
        boolText(record.upload),
        boolText(record.verify),
        boolText(record.checkSkipped),
        record.outcome,
        record.lastStatus,
        std::to_string(record.warnings.size()),
        std::to_string(record.sectorsRead),
        std::to_string(record.sectorsProgrammed),
        std::to_string(record.bytesSent),
        std::to_string(record.bytesReceived),
    };
    if (auto failed = runCommand(
            connection,
            "INSERT INTO jobs (id, host, tool_version, device_name, device_path, device_serial, flash_name,"
            " flash_size, started_at, ended_at, duration_ms, erase_objects, erase_customization, erase_whole_flash,"
            " upload, verify, check_skipped, outcome, last_status, warning_count, sectors_read, sectors_programmed,"
            " bytes_sent, bytes_received)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9::timestamptz, NULLIF($10, '')::timestamptz,"
            " NULLIF($11, '')::bigint, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24)"
            " ON CONFLICT (id) DO UPDATE SET host = $2, tool_version = $3, device_name = $4, device_path = $5,"
            " device_serial = $6, flash_name = $7, flash_size = $8, started_at = $9::timestamptz,"
            " ended_at = NULLIF($10, '')::timestamptz, duration_ms = NULLIF($11, '')::bigint, erase_objects = $12,"
            " erase_customization = $13, erase_whole_flash = $14, upload = $15, verify = $16, check_skipped = $17,"
            " outcome = $18, last_status = $19, warning_count = $20, sectors_read = $21, sectors_programmed = $22,"
            " bytes_sent = $23, bytes_received = $24, received_at = now()",
            job))
        return failed;
    // Old child rows go first, so a resend with fewer files or texts leaves none of the earlier
    // ones behind.
    for (const char* clear : {"DELETE FROM job_files WHERE job_id = $1", "DELETE FROM job_texts WHERE job_id = $1"})
        if (auto failed = runCommand(connection, clear, {record.id}))
            return failed;
    // The position is the index, which ORDER BY position in loadDetails uses to restore the order.
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const RecordedFile& f = record.files[i];
        if (auto failed = runCommand(
                connection,
                "INSERT INTO job_files (job_id, position, kind, name, path, size, sha256, target, result, bytes_sent,"
                " sectors_programmed, differing_sectors, overwritten_by)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                {record.id, std::to_string(i), f.kind, f.name, f.path, std::to_string(f.size), f.sha256, f.target,
                 f.result, std::to_string(f.bytesSent), std::to_string(f.sectorsProgrammed),
                 sectorListText(f.differingSectors), nameListText(f.overwrittenBy)}))
            return failed;
    }
    // Warnings and problems share one table, told apart by kind.
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"warning", &record.warnings},
                                                                             {"problem", &record.problems}};
    for (const auto& [kind, list] : lists)
        for (std::size_t i = 0; i < list->size(); ++i)
            if (auto failed = runCommand(connection,
                                         "INSERT INTO job_texts (job_id, kind, position, text)"
                                         " VALUES ($1, $2, $3, $4)",
                                         {record.id, kind, std::to_string(i), (*list)[i]}))
                return failed;
    return transaction.commit();
}

std::optional<std::string> PostgresRecordServer::loadDetails(JobRecord& record)
{
    std::string problem;
    // Appends to the record without clearing it, so it expects a record fresh from recordFromRow.
    Result files = run(connection_.get(),
                       "SELECT kind, name, path, size, sha256, target, result, bytes_sent, sectors_programmed,"
                       " differing_sectors, overwritten_by FROM job_files WHERE job_id = $1 ORDER BY position",
                       {record.id}, problem);
    if (!files)
        return problem;
    // The braces fill RecordedFile in member order, which must match the column order of the
    // SELECT.
    for (int row = 0; row < pq().ntuples(files.get()); ++row)
        record.files.push_back({text(files.get(), row, 0), text(files.get(), row, 1), text(files.get(), row, 2),
                                number(files.get(), row, 3), text(files.get(), row, 4), text(files.get(), row, 5),
                                text(files.get(), row, 6), number(files.get(), row, 7), number(files.get(), row, 8),
                                sectorListFrom(text(files.get(), row, 9)), nameListFrom(text(files.get(), row, 10))});
    Result texts = run(connection_.get(), "SELECT kind, text FROM job_texts WHERE job_id = $1 ORDER BY kind, position",
                       {record.id}, problem);
    if (!texts)
        return problem;
    // Rows of kind "warning" go to warnings; every other kind goes to problems.
    for (int row = 0; row < pq().ntuples(texts.get()); ++row)
        (text(texts.get(), row, 0) == "warning" ? record.warnings : record.problems)
            .push_back(text(texts.get(), row, 1));
    return std::nullopt;
}

std::optional<std::vector<JobRecord>> PostgresRecordServer::find(const RecordFilter& filter, std::string& problem)
{
    const FilterSql sql = filterSql(filter, SqlDialect::PostgreSql);
    std::string query = "SELECT " + jobColumns() + " FROM jobs WHERE " + sql.where + " ORDER BY started_at DESC, id";
    // A limit of 0 means no LIMIT clause.
    if (filter.limit)
        query += " LIMIT " + std::to_string(filter.limit);
    Result rows = run(connection_.get(), query, sql.values, problem);
    if (!rows)
        return std::nullopt;
    std::vector<JobRecord> records;
    for (int row = 0; row < pq().ntuples(rows.get()); ++row)
        records.push_back(recordFromRow(rows.get(), row));
    // Each record costs two more queries. One failure returns nothing, not even the jobs already
    // read.
    for (JobRecord& record : records) {
        if (auto failed = loadDetails(record)) {
            problem = *failed;
            return std::nullopt;
        }
    }
    return records;
}

std::optional<RecordSummary> PostgresRecordServer::summarize(const RecordFilter& filter, std::string& problem)
{
    const FilterSql sql = filterSql(filter, SqlDialect::PostgreSql);
    // The same WHERE and values serve both queries, because the parameter numbers in sql.where are
    // the same.
    Result rows = run(connection_.get(),
                      "SELECT to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD'), outcome, warning_count,"
                      " duration_ms FROM jobs WHERE " +
                          sql.where + " ORDER BY started_at DESC",
                      sql.values, problem);
    if (!rows)
        return std::nullopt;
    SummaryBuilder summary;
    for (int row = 0; row < pq().ntuples(rows.get()); ++row) {
        std::optional<std::chrono::milliseconds> duration;
        if (!pq().getisnull(rows.get(), row, 3))
            duration = std::chrono::milliseconds{number(rows.get(), row, 3)};
        // A job counts as warned when warning_count is above 0; a NULL duration gives no duration.
        summary.addJob(text(rows.get(), row, 0), text(rows.get(), row, 1), number(rows.get(), row, 2) > 0, duration);
    }
    // The five most frequent last status lines of failed jobs; ties are ordered by the text
    // itself.
    Result failing = run(connection_.get(),
                         "SELECT last_status, count(*) FROM jobs WHERE " + sql.where +
                             " AND outcome = 'failed' GROUP BY last_status ORDER BY count(*) DESC, last_status"
                             " LIMIT 5",
                         sql.values, problem);
    if (!failing)
        return std::nullopt;
    for (int row = 0; row < pq().ntuples(failing.get()); ++row)
        summary.addFailingText(text(failing.get(), row, 0), number(failing.get(), row, 1));
    return summary.finish();
}

} // namespace quor
