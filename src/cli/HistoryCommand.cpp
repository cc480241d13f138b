// quordl history: the jobs this station (or, with --url, the whole floor) has on record, newest
// first, as columns, JSON lines or CSV; --summary counts them per day; --sync sends what the
// shared server has not yet received.

#include "cli/CommandOptions.h"
#include "cli/FileResultRecord.h"
#include "cli/JsonText.h"
#include "cli/QuordlCommands.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputGate.h"
#include "cli/StandardOutputLoss.h"
#include "records/PostgresRecordServer.h"
#include "records/RecordCsv.h"
#include "records/RecordOutbox.h"
#include "records/SqliteRecordStore.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace quor {

namespace {

// Seconds allowed to reach the PostgreSQL server, both when reading the floor with --url and when
// sending with --sync.
constexpr int kConnectTimeoutSeconds = 5;

// Filled by CLI11 through the shared pointer made in addHistoryCommand and read once by
// showHistory. since and until stay text until readTimeBound parses them into filter, so an error
// can quote what was typed.
struct HistoryOptions {
    std::string records; // the station's database
    std::string url;     // the floor's server, to read from
    std::string syncUrl; // the floor's server, to send to
    std::string since;
    std::string until;
    RecordFilter filter;
    bool json = false;
    bool csv = false;
    bool summary = false;
    bool sync = false;
};

// One decimal of seconds from the record's milliseconds, e.g. 12340 ms gives "12.3s"; a job with
// no end time gets "-".
std::string durationText(const JobRecord& record)
{
    if (!record.ended)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", static_cast<double>(record.duration().count()) / 1000.0);
    return text;
}

// Names joined by commas, e.g. "boot.bin,rofs.img"; with no files the column gets "-" rather than
// staying empty.
std::string filesText(const JobRecord& record)
{
    std::string text;
    for (const RecordedFile& file : record.files)
        text += (text.empty() ? "" : ",") + file.name;
    return text.empty() ? "-" : text;
}

// The job and each of its files, as records of the stream every command writes: the job's id
// and handset in the envelope, the files as flash printed them after the job.
void printJson(const JobRecord& record)
{
    // The same envelope goes on the job line and on every file line, so a reader can tie the files
    // to their job.
    const RecordEnvelope envelope{record.id, record.deviceName};
    JsonRecord job("job");
    job.text("host", record.host).text("version", record.toolVersion);
    job.text("devicePath", record.devicePath).text("serial", record.deviceSerial);
    job.text("flash", record.flashName).number("flashSize", static_cast<std::int64_t>(record.flashSize));
    job.text("started", formatRecordTime(record.started));
    // ended and durationMs exist only for a job that ended; an unfinished job's line simply lacks
    // them.
    if (record.ended)
        job.text("ended", formatRecordTime(*record.ended)).number("durationMs", record.duration().count());
    job.flag("eraseObjects", record.eraseObjects).flag("eraseCustomization", record.eraseCustomization);
    job.flag("eraseWholeFlash", record.eraseWholeFlash).flag("upload", record.upload);
    job.flag("verify", record.verify).flag("checkSkipped", record.checkSkipped);
    job.text("outcome", record.outcome).text("status", record.lastStatus);
    job.texts("warnings", record.warnings).texts("problems", record.problems);
    job.number("sectorsRead", static_cast<std::int64_t>(record.sectorsRead));
    job.number("sectorsProgrammed", static_cast<std::int64_t>(record.sectorsProgrammed));
    job.number("bytesSent", static_cast<std::int64_t>(record.bytesSent));
    job.number("bytesReceived", static_cast<std::int64_t>(record.bytesReceived));
    // The job's line comes first, then one line per file in the record's order.
    printOutputLine(recordLine(job, envelope));
    for (const RecordedFile& file : record.files)
        printOutputLine(recordLine(fileResultRecord(file), envelope));
}

// CSV is checked before JSON, and it writes its header even when no jobs match. The plain table
// prints nothing at all, not even its header, for an empty list. floor adds the STATION column.
void printRecords(const std::vector<JobRecord>& records, const HistoryOptions& options, bool floor)
{
    if (options.csv) {
        std::fputs(csvHeader().c_str(), stdout);
        for (const JobRecord& record : records)
            std::fputs(csvLine(record).c_str(), stdout);
        return;
    }
    if (options.json) {
        for (const JobRecord& record : records)
            printJson(record);
        return;
    }
    if (records.empty())
        return;
    std::printf("%-24s %s%-12s %-10s %8s  %-28s %s\n", "STARTED", floor ? "STATION      " : "", "DEVICE", "OUTCOME",
                "TIME", "FILES", "LAST STATUS");
    for (const JobRecord& record : records) {
        // Pads the host to 12 characters plus a space, matching the 13-character "STATION      "
        // heading. A longer host is not cut, so it shifts that row's later columns.
        const std::string station =
            floor ? record.host + std::string(record.host.size() < 12 ? 12 - record.host.size() : 0, ' ') + " " : "";
        std::printf("%-24s %s%-12s %-10s %8s  %-28s %s\n", formatRecordTime(record.started).c_str(), station.c_str(),
                    record.deviceName.c_str(), record.outcome.c_str(), durationText(record).c_str(),
                    filesText(record).c_str(), record.lastStatus.c_str());
    }
}

void printSummary(const RecordSummary& summary, const HistoryOptions& options)
{
    // JSON gives one "day" record per day, then one "failure" record per failing text. Yield is
    // rounded to a whole percent by adding 0.5 and truncating: 0.876 gives 87.6 + 0.5 = 88.1, so
    // 88.
    if (options.json) {
        for (const DaySummary& day : summary.days) {
            JsonRecord line("day");
            line.text("day", day.day).number("jobs", static_cast<std::int64_t>(day.jobs));
            line.number("completed", static_cast<std::int64_t>(day.completed));
            line.number("withWarnings", static_cast<std::int64_t>(day.withWarnings));
            line.number("failed", static_cast<std::int64_t>(day.failed));
            line.number("aborted", static_cast<std::int64_t>(day.aborted));
            line.number("unfinished", static_cast<std::int64_t>(day.unfinished));
            line.number("yieldPercent", static_cast<std::int64_t>(day.yield() * 100.0 + 0.5));
            line.number("medianDurationMs", day.medianDuration.count());
            printCommandRecord(line);
        }
        for (const auto& [text, count] : summary.failingTexts)
            printCommandRecord(
                JsonRecord("failure").text("status", text).number("count", static_cast<std::int64_t>(count)));
        return;
    }
    if (options.csv) {
        // CSV lines end in CRLF, and yield keeps one decimal here instead of being rounded.
        std::fputs("day,jobs,completed,with_warnings,failed,aborted,unfinished,yield_percent,median_duration_ms\r\n",
                   stdout);
        for (const DaySummary& day : summary.days)
            std::printf("%s,%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%.1f,%lld\r\n",
                        day.day.c_str(), day.jobs, day.completed, day.withWarnings, day.failed, day.aborted,
                        day.unfinished, day.yield() * 100.0, static_cast<long long>(day.medianDuration.count()));
        return;
    }
    // The plain table has no unfinished column, although JSON and CSV carry that count.
    std::printf("%-10s %6s %9s %8s %6s %7s %6s %8s\n", "DAY", "JOBS", "COMPLETED", "WARNINGS", "FAILED", "ABORTED",
                "YIELD", "MEDIAN");
    for (const DaySummary& day : summary.days)
        std::printf("%-10s %6" PRIu64 " %9" PRIu64 " %8" PRIu64 " %6" PRIu64 " %7" PRIu64 " %5.1f%% %7.1fs\n",
                    day.day.c_str(), day.jobs, day.completed, day.withWarnings, day.failed, day.aborted,
                    day.yield() * 100.0, static_cast<double>(day.medianDuration.count()) / 1000.0);
    // The failure list and its heading appear only when some failing text was counted.
    if (summary.failingTexts.empty())
        return;
    std::printf("\nMost frequent failures:\n");
    for (const auto& [text, count] : summary.failingTexts)
        std::printf("%8" PRIu64 "  %s\n", count, text.c_str());
}

// Empty text leaves the bound unset and succeeds. Otherwise the bound is parsed, and an unparsable
// one prints an error naming the option and returns false, which showHistory turns into status 2.
bool readTimeBound(const std::string& text, const char* option, std::optional<RecordTime>& bound)
{
    if (text.empty())
        return true;
    bound = parseRecordTime(text);
    if (!bound)
        printError(std::string(option) + " " + text +
                   ": not a date or time; give 2026-12-13 or 2026-12-13T08:30:00 (UTC)");
    return bound.has_value();
}

// Status 2 when no --records-url was given, as for a wrong command line. Status 1 when the store
// cannot be opened or the send stops partway. Unlike showHistory, it does not treat a missing
// database file as empty.
int syncRecords(const HistoryOptions& options)
{
    if (options.syncUrl.empty()) {
        printError("--sync needs the shared server: give --records-url URL");
        return 2;
    }
    std::string problem;
    auto store = SqliteRecordStore::open(options.records, false, problem);
    if (!store) {
        printError("cannot open the records " + options.records + ": " + problem);
        return 1;
    }
    const SyncResult result = sendUnsentRecords(*store, options.syncUrl, kConnectTimeoutSeconds);
    // The count is printed even when the send stopped, e.g. "1 record sent" or "0 records sent".
    std::printf("%zu record%s sent\n", result.sent, result.sent == 1 ? "" : "s");
    if (result.problem) {
        printError("the rest stays to be sent: " + *result.problem);
        return 1;
    }
    return 0;
}

int showHistory(HistoryOptions options)
{
    // --sync is handled before the record stream and the time bounds, so --since, --until and the
    // filters play no part in it.
    if (options.sync)
        return syncRecords(options);
    // Ended by its "finished" record however it ends, an empty history too.
    if (options.json)
        openRecordStream();
    // Dates are checked before any database is opened, so a bad one fails with 2 without touching
    // a store.
    if (!readTimeBound(options.since, "--since", options.filter.since) ||
        !readTimeBound(options.until, "--until", options.filter.until))
        return 2;
    std::string problem;
    std::optional<std::vector<JobRecord>> records;
    std::optional<RecordSummary> summary;
    // With --url the floor's server is read and the local --records file is ignored.
    const bool floor = !options.url.empty();
    if (floor) {
        auto server = PostgresRecordServer::connect(options.url, kConnectTimeoutSeconds, problem);
        if (!server) {
            printError("cannot reach the records server: " + problem);
            return 1;
        }
        // Exactly one of summary or records is assigned. If the call fails, both stay empty, and
        // the check below reports problem.
        if (options.summary)
            summary = server->summarize(options.filter, problem);
        else
            records = server->find(options.filter, problem);
    } else {
        // With no local database, the CSV listing still gets its header so the output has its
        // usual shape. Summary and the other formats print nothing, and the status is 0.
        if (!std::filesystem::exists(options.records)) {
            // Nothing run yet is not an error; it is an empty history.
            if (options.csv && !options.summary)
                std::fputs(csvHeader().c_str(), stdout);
            return 0;
        }
        auto store = SqliteRecordStore::open(options.records, false, problem);
        if (!store) {
            printError("cannot open the records " + options.records + ": " + problem);
            return 1;
        }
        if (options.summary)
            summary = store->summarize(options.filter, problem);
        else
            records = store->find(options.filter, problem);
    }
    // Both empty means find or summarize failed, and problem holds its reason.
    if (!summary && !records) {
        printError("cannot read the records: " + problem);
        return 1;
    }
    if (summary)
        printSummary(*summary, options);
    else
        printRecords(*records, options, floor);
    flushStandardOutput();
    return 0;
}

bool isSha256(const std::string& text)
{
    // Exactly 64 hex digits in either case; any other length or character fails.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

} // namespace

CliCommand addHistoryCommand(CLI::App& app)
{
    // The options live in a shared pointer: CLI11 writes into its fields while parsing, and the
    // callback returned below reads them afterwards.
    auto options = std::make_shared<HistoryOptions>();
    // The default path is set before the option is declared, so the help text can show it.
    options->records = defaultRecordsPath();
    CLI::App* command = app.add_subcommand("history", "List the jobs on record, newest first");
    command->add_option("--records", options->records, "The station's records (default: " + options->records + ")")
        ->check(completeAs(ValueKind::AnyFile));
    command->add_option("--url", options->url, "Read the whole floor from this PostgreSQL server");
    command->add_option("--records-url", options->syncUrl, "The shared PostgreSQL server --sync sends to");
    command->add_flag("--sync", options->sync, "Send the records the shared server has not received yet");
    command->add_flag("--summary", options->summary, "Per day: jobs, how they ended, yield and median time");
    command->add_option("--since", options->since, "Jobs started at or after this UTC date or time");
    command->add_option("--until", options->until, "Jobs started before this UTC date or time");
    command->add_option("--device", options->filter.device, "Only this handset (its name or USB serial number)");
    command->add_option("--outcome", options->filter.outcome, "Only jobs that ended so")
        ->check(CLI::IsMember({"completed", "failed", "aborted", "unfinished"}));
    command->add_option("--station", options->filter.host, "Only this station (host name)");
    command->add_option("--file", options->filter.fileName, "Only jobs that sent a file of this name or path");
    // A CLI11 validator accepts on an empty string and rejects with the returned text as the
    // message.
    command->add_option("--sha256", options->filter.sha256, "Only jobs that sent a file with this content")
        ->check(CLI::Validator(
            [](const std::string& text) { return isSha256(text) ? std::string() : "not a SHA-256 (64 hex digits)"; },
            "HASH"));
    command->add_option("--limit", options->filter.limit, "At most this many jobs");
    addJsonFlag(*command, options->json, "per job and per file");
    // --csv and --json exclude each other, and so do --file and --sha256.
    command->add_flag("--csv", options->csv, "CSV with a header line")->excludes("--json");
    command->get_option("--file")->excludes("--sha256");
    // showHistory receives a copy of the parsed options, taken when the command runs.
    return {command, [options] { return showHistory(*options); }};
}

} // namespace quor
