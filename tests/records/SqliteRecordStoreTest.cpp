#include "records/SqliteRecordStore.h"

#include "records/SqliteConnection.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quor {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

RecordTime at(const char* text)
{
    return parseRecordTime(text).value();
}

JobRecord sampleRecord(const std::string& id, const char* started, const std::string& outcome,
                       std::chrono::milliseconds took = 1000ms)
{
    JobRecord record;
    record.id = id;
    record.host = "bench-1";
    record.toolVersion = "1.2.3";
    record.deviceName = "h1";
    record.devicePath = "\\\\?\\usb#vid_114f&pid_2810#1-1.4";
    record.deviceSerial = "SN42";
    record.flashName = "FLASH-A";
    record.flashSize = 32u << 20;
    record.started = at(started);
    if (outcome != "unfinished")
        record.ended = record.started + took;
    record.eraseObjects = true;
    record.verify = true;
    record.files = {{"bin", "firmware.wpb", "/w/firmware.wpb", 4096, std::string(64, 'a'), "0x00000000"},
                    {"nand", "nand.img", "/w/nand.img", 8192, std::string(64, 'b'), "1"}};
    record.outcome = outcome;
    record.lastStatus = outcome == "failed" ? "Fails to read firmware.wpb" : "Download successfully";
    record.sectorsRead = 3;
    record.sectorsProgrammed = 2;
    record.bytesSent = 12288;
    record.bytesReceived = 512;
    return record;
}

std::unique_ptr<SqliteRecordStore> openStore(const std::string& path)
{
    std::string problem;
    auto store = SqliteRecordStore::open(path, true, problem);
    EXPECT_TRUE(store) << problem;
    return store;
}

TEST(SqliteRecordStore, KeepsARecordFromItsStartToItsEndAndReadsItBackWhole)
{
    TempDir dir;
    auto store = openStore((dir.path() / "sub" / "records.sqlite3").string());
    JobRecord record = sampleRecord("job-1", "2026-12-13T10:00:00.250Z", "unfinished");
    ASSERT_EQ(store->jobStarted(record), std::nullopt);

    std::string problem;
    auto found = store->find({}, problem);
    ASSERT_TRUE(found) << problem;
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().outcome, "unfinished");
    EXPECT_FALSE(found->front().ended);
    EXPECT_EQ(found->front().files[0].result, "not reached");

    record.ended = record.started + 2500ms;
    record.outcome = "completed";
    record.warnings = {"Erase fails (answer 3)"};
    record.problems = {"a problem"};
    record.files[0].result = "differs";
    record.files[0].bytesSent = 4096;
    record.files[0].sectorsProgrammed = 1;
    record.files[0].differingSectors = {0, 0xFFFF0000};
    // Names may hold what a list of them is written with.
    record.files[1].result = "overwritten";
    record.files[1].overwrittenBy = {"a, b.bin", "c.bin"};
    ASSERT_EQ(store->jobEnded(record), std::nullopt);

    found = store->find({}, problem);
    ASSERT_TRUE(found) << problem;
    ASSERT_EQ(found->size(), 1u);
    const JobRecord& back = found->front();
    EXPECT_EQ(back.id, "job-1");
    EXPECT_EQ(back.devicePath, record.devicePath);
    EXPECT_EQ(back.deviceSerial, "SN42");
    EXPECT_EQ(back.flashSize, 32u << 20);
    EXPECT_EQ(back.started, record.started);
    EXPECT_EQ(back.ended, record.ended);
    EXPECT_EQ(back.duration(), 2500ms);
    EXPECT_TRUE(back.eraseObjects);
    EXPECT_FALSE(back.eraseWholeFlash);
    EXPECT_TRUE(back.verify);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[1].name, "nand.img");
    EXPECT_EQ(back.files[1].sha256, std::string(64, 'b'));
    EXPECT_EQ(back.files[0].target, "0x00000000");
    for (std::size_t i = 0; i < back.files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.files[i].result, record.files[i].result);
        EXPECT_EQ(back.files[i].bytesSent, record.files[i].bytesSent);
        EXPECT_EQ(back.files[i].sectorsProgrammed, record.files[i].sectorsProgrammed);
        EXPECT_EQ(back.files[i].differingSectors, record.files[i].differingSectors);
        EXPECT_EQ(back.files[i].overwrittenBy, record.files[i].overwrittenBy);
    }
    EXPECT_EQ(back.warnings, record.warnings);
    EXPECT_EQ(back.problems, record.problems);
    EXPECT_EQ(back.sectorsProgrammed, 2u);
    EXPECT_EQ(back.bytesReceived, 512u);
}

TEST(SqliteRecordStore, FiltersNewestFirst)
{
    TempDir dir;
    auto store = openStore((dir.path() / "r.sqlite3").string());
    JobRecord other = sampleRecord("c", "2026-12-12T09:00:00.000Z", "failed");
    other.deviceName = "h2";
    other.deviceSerial = "QS-7";
    other.files[0].name = "other%.wpb";
    other.files[0].path = "/w/other%.wpb";
    other.files[0].sha256 = std::string(64, 'c');
    for (const JobRecord& record : {sampleRecord("a", "2026-12-10T09:00:00.000Z", "completed"),
                                    sampleRecord("b", "2026-12-11T09:00:00.000Z", "aborted"), other})
        ASSERT_EQ(store->jobEnded(record), std::nullopt);

    auto with = [](auto set) {
        RecordFilter filter;
        set(filter);
        return filter;
    };
    struct Case {
        const char* name;
        RecordFilter filter;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"everything, newest first", {}, {"c", "b", "a"}},
        {"since a day", with([](RecordFilter& f) { f.since = at("2026-12-11"); }), {"c", "b"}},
        {"until a day", with([](RecordFilter& f) { f.until = at("2026-12-11"); }), {"a"}},
        {"by device", with([](RecordFilter& f) { f.device = "h2"; }), {"c"}},
        {"by serial number", with([](RecordFilter& f) { f.device = "QS-7"; }), {"c"}},
        {"by outcome", with([](RecordFilter& f) { f.outcome = "aborted"; }), {"b"}},
        {"by listed name", with([](RecordFilter& f) { f.fileName = "firmware.wpb"; }), {"b", "a"}},
        {"by full path", with([](RecordFilter& f) { f.fileName = "/w/other%.wpb"; }), {"c"}},
        {"a wildcard in a name is a plain character", with([](RecordFilter& f) { f.fileName = "%.wpb"; }), {}},
        {"by content, any case", with([](RecordFilter& f) { f.sha256 = std::string(64, 'C'); }), {"c"}},
        {"limit", with([](RecordFilter& f) { f.limit = 1; }), {"c"}},
    };
    for (const Case& c : cases) {
        std::string problem;
        auto found = store->find(c.filter, problem);
        ASSERT_TRUE(found) << c.name << ": " << problem;
        std::vector<std::string> ids;
        for (const JobRecord& record : *found)
            ids.push_back(record.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST(SqliteRecordStore, SummarizesPerDayWithYieldMedianAndFailingTexts)
{
    TempDir dir;
    auto store = openStore((dir.path() / "r.sqlite3").string());
    JobRecord warned = sampleRecord("w", "2026-12-13T08:00:00.000Z", "completed", 4000ms);
    warned.warnings = {"FMS Initialization Fails (answer 2)"};
    const JobRecord records[] = {
        sampleRecord("1", "2026-12-13T07:00:00.000Z", "completed", 1000ms),
        warned,
        sampleRecord("2", "2026-12-13T09:00:00.000Z", "failed", 3000ms),
        sampleRecord("3", "2026-12-13T10:00:00.000Z", "failed", 2000ms),
        sampleRecord("4", "2026-12-13T11:00:00.000Z", "unfinished"),
        sampleRecord("5", "2026-12-12T11:00:00.000Z", "aborted", 500ms),
    };
    for (const JobRecord& record : records)
        ASSERT_EQ(store->jobEnded(record), std::nullopt);

    std::string problem;
    auto summary = store->summarize({}, problem);
    ASSERT_TRUE(summary) << problem;
    ASSERT_EQ(summary->days.size(), 2u);
    const DaySummary& today = summary->days[0];
    EXPECT_EQ(today.day, "2026-12-13");
    EXPECT_EQ(today.jobs, 5u);
    EXPECT_EQ(today.completed, 2u);
    EXPECT_EQ(today.withWarnings, 1u);
    EXPECT_EQ(today.failed, 2u);
    EXPECT_EQ(today.unfinished, 1u);
    EXPECT_DOUBLE_EQ(today.yield(), 0.4);
    EXPECT_EQ(today.medianDuration, 2000ms); // of 1, 2, 3 and 4 s: the lower middle
    EXPECT_EQ(summary->days[1].aborted, 1u);
    ASSERT_EQ(summary->failingTexts.size(), 1u);
    EXPECT_EQ(summary->failingTexts[0], std::make_pair(std::string("Fails to read firmware.wpb"), std::uint64_t{2}));
}

// The summary's filters bound what it counts, its medians too; a bound inside a day keeps
// only that day's jobs on its side.
TEST(SqliteRecordStore, SummarizesOnlyTheFilteredJobs)
{
    TempDir dir;
    auto store = openStore((dir.path() / "r.sqlite3").string());
    JobRecord elsewhere = sampleRecord("e", "2026-12-13T12:00:00.000Z", "completed", 9000ms);
    elsewhere.deviceName = "h2";
    for (const JobRecord& record : {sampleRecord("a", "2026-12-12T23:59:59.999Z", "completed", 7000ms),
                                    sampleRecord("b", "2026-12-13T06:00:00.000Z", "completed", 5000ms),
                                    sampleRecord("c", "2026-12-13T07:00:00.000Z", "failed", 1000ms),
                                    sampleRecord("d", "2026-12-13T08:00:00.000Z", "completed", 3000ms), elsewhere,
                                    sampleRecord("f", "2026-12-14T00:00:00.000Z", "unfinished")})
        ASSERT_EQ(store->jobEnded(record), std::nullopt);

    auto with = [](auto set) {
        RecordFilter filter;
        set(filter);
        return filter;
    };
    struct Day {
        std::string day;
        std::uint64_t jobs;
        std::chrono::milliseconds median;
    };
    struct Case {
        const char* name;
        RecordFilter filter;
        std::vector<Day> days;
    };
    const Case cases[] = {
        {"everything", {}, {{"2026-12-14", 1, 0ms}, {"2026-12-13", 4, 3000ms}, {"2026-12-12", 1, 7000ms}}},
        {"since within a day",
         with([](RecordFilter& f) { f.since = at("2026-12-13T07:00:00.000Z"); }),
         {{"2026-12-14", 1, 0ms}, {"2026-12-13", 3, 3000ms}}},
        {"until within a day",
         with([](RecordFilter& f) { f.until = at("2026-12-13T07:30:00.000Z"); }),
         {{"2026-12-13", 2, 1000ms}, {"2026-12-12", 1, 7000ms}}},
        {"until midnight",
         with([](RecordFilter& f) { f.until = at("2026-12-13T00:00:00.000Z"); }),
         {{"2026-12-12", 1, 7000ms}}},
        {"by device", with([](RecordFilter& f) { f.device = "h2"; }), {{"2026-12-13", 1, 9000ms}}},
        {"by outcome",
         with([](RecordFilter& f) { f.outcome = "completed"; }),
         {{"2026-12-13", 3, 5000ms}, {"2026-12-12", 1, 7000ms}}},
        {"nothing", with([](RecordFilter& f) { f.host = "nobody"; }), {}},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto summary = store->summarize(c.filter, problem);
        ASSERT_TRUE(summary) << c.name << ": " << problem;
        ASSERT_EQ(summary->days.size(), c.days.size()) << c.name;
        for (std::size_t i = 0; i < c.days.size(); ++i) {
            EXPECT_EQ(summary->days[i].day, c.days[i].day) << c.name;
            EXPECT_EQ(summary->days[i].jobs, c.days[i].jobs) << c.name << " " << c.days[i].day;
            EXPECT_EQ(summary->days[i].medianDuration, c.days[i].median) << c.name << " " << c.days[i].day;
        }
    }
}

// A file of the schema before the day index gets its days when it is opened, and keeps them for later writes.
TEST(SqliteRecordStore, AnOlderFileIsBroughtUpToDateAndSummarizedAlike)
{
    TempDir dir;
    const std::string path = (dir.path() / "r.sqlite3").string();
    ASSERT_EQ(openStore(path)->jobEnded(sampleRecord("old", "2026-12-12T10:00:00.000Z", "completed")), std::nullopt);
    {
        // Back to the schema before the day index, the record kept.
        SqliteConnection older(path, false);
        ASSERT_EQ(older.execute("DROP TRIGGER jobs_day_on_insert; DROP TRIGGER jobs_day_on_update;"
                                " DROP INDEX jobs_by_day; DROP INDEX jobs_failing; DROP INDEX jobs_by_serial;"
                                " ALTER TABLE jobs DROP COLUMN started_day; PRAGMA user_version = 2"),
                  std::nullopt);
    }
    auto store = openStore(path);
    JobRecord moved = sampleRecord("new", "2026-12-13T10:00:00.000Z", "unfinished");
    ASSERT_EQ(store->jobStarted(moved), std::nullopt);
    moved.started = at("2026-12-14T10:00:00.000Z");
    moved.outcome = "completed";
    moved.ended = moved.started + 1s;
    ASSERT_EQ(store->jobEnded(moved), std::nullopt);

    std::string problem;
    const auto summary = store->summarize({}, problem);
    ASSERT_TRUE(summary) << problem;
    ASSERT_EQ(summary->days.size(), 2u);
    EXPECT_EQ(summary->days[0].day, "2026-12-14");
    EXPECT_EQ(summary->days[1].day, "2026-12-12");
    EXPECT_EQ(summary->days[1].medianDuration, 1000ms);
}

TEST(SqliteRecordStore, TheOutboxHoldsWhatChangedSinceItWasSent)
{
    TempDir dir;
    auto store = openStore((dir.path() / "r.sqlite3").string());
    JobRecord record = sampleRecord("x", "2026-12-13T10:00:00.000Z", "unfinished");
    ASSERT_EQ(store->jobStarted(record), std::nullopt);
    std::string problem;
    auto pending = store->unsent(10, problem);
    ASSERT_TRUE(pending) << problem;
    ASSERT_EQ(pending->size(), 1u);
    const std::int64_t sentRevision = pending->front().revision;

    // The job ends while its first state is on the way: that send must not mark the end sent.
    record.outcome = "completed";
    record.ended = record.started + 1s;
    ASSERT_EQ(store->jobEnded(record), std::nullopt);
    ASSERT_EQ(store->markSent("x", sentRevision), std::nullopt);
    pending = store->unsent(10, problem);
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ(pending->front().record.outcome, "completed");

    ASSERT_EQ(store->markSent("x", pending->front().revision), std::nullopt);
    EXPECT_TRUE(store->unsent(10, problem)->empty());
}

TEST(SqliteRecordStore, EightJobsWriteAtOnce)
{
    TempDir dir;
    auto store = openStore((dir.path() / "r.sqlite3").string());
    std::vector<std::thread> jobs;
    std::vector<std::optional<std::string>> problems(8);
    for (int i = 0; i < 8; ++i) {
        jobs.emplace_back([&, i] {
            JobRecord record = sampleRecord("job-" + std::to_string(i), "2026-12-13T10:00:00.000Z", "unfinished");
            problems[i] = store->jobStarted(record);
            record.outcome = "completed";
            record.ended = record.started + 1s;
            if (!problems[i])
                problems[i] = store->jobEnded(record);
        });
    }
    for (std::thread& job : jobs)
        job.join();
    for (const auto& problem : problems)
        EXPECT_EQ(problem, std::nullopt);
    std::string problem;
    RecordFilter completed;
    completed.outcome = "completed";
    auto found = store->find(completed, problem);
    ASSERT_TRUE(found) << problem;
    EXPECT_EQ(found->size(), 8u);
}

// Each way a database can refuse: the write says why, and nothing waits on.
TEST(SqliteRecordStore, ADatabaseThatCannotTakeTheRecordSaysWhy)
{
    TempDir dir;
    const std::string path = (dir.path() / "r.sqlite3").string();
    auto store = openStore(path);

    {
        // Another program holds the write lock for longer than a job waits.
        SqliteConnection other(path, false);
        ASSERT_EQ(other.execute("BEGIN IMMEDIATE"), std::nullopt);
        const auto started = std::chrono::steady_clock::now();
        const auto problem = store->jobStarted(sampleRecord("locked", "2026-12-13T10:00:00.000Z", "unfinished"));
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find("locked"), std::string::npos) << *problem;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        other.execute("ROLLBACK");
    }

    // Not a database at all.
    const auto junk = dir.write("junk.sqlite3", std::string(4096, 'x'));
    std::string problem;
    EXPECT_FALSE(SqliteRecordStore::open(junk.string(), true, problem));
    EXPECT_NE(problem.find("not a database"), std::string::npos) << problem;

    // Written by a later program.
    {
        SqliteConnection later(path, false);
        ASSERT_EQ(later.execute("PRAGMA user_version = 99"), std::nullopt);
    }
    EXPECT_FALSE(SqliteRecordStore::open(path, true, problem));
    EXPECT_NE(problem.find("newer"), std::string::npos) << problem;
}

// A file the user may not write; root is shown the folder through a read-only mount instead.
TEST(SqliteRecordStore, AReadOnlyDatabaseRefusesTheWrite)
{
    TempDir dir;
    const auto folder = dir.path() / "rw";
    std::filesystem::create_directory(folder);
    openStore((folder / "r.sqlite3").string()).reset();
    std::filesystem::path readOnly = folder;
    struct Unmount {
        std::string at;
        ~Unmount()
        {
            if (!at.empty())
                ::umount(at.c_str());
        }
    } unmount;
    if (::geteuid() == 0) {
        readOnly = dir.path() / "ro";
        std::filesystem::create_directory(readOnly);
        if (::mount(folder.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount here";
        unmount.at = readOnly.string();
        if (::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "cannot mount read-only here";
    } else {
        ASSERT_EQ(::chmod((folder / "r.sqlite3").c_str(), 0444), 0);
    }
    std::string problem;
    auto store = SqliteRecordStore::open((readOnly / "r.sqlite3").string(), true, problem);
    std::optional<std::string> refused = problem.empty() ? std::nullopt : std::optional(problem);
    if (store)
        refused = store->jobStarted(sampleRecord("ro", "2026-12-13T10:00:00.000Z", "unfinished"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->empty());
}

TEST(SqliteRecordStore, AFullDiskRefusesTheWrite)
{
    TempDir dir;
    const auto mountPoint = dir.path() / "small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint.string()};

    auto store = openStore((mountPoint / "r.sqlite3").string());
    ASSERT_TRUE(store);
    { // fill the rest of the disk
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), block.size()))
            ;
    }
    std::optional<std::string> refused;
    for (int i = 0; i < 50 && !refused; ++i) {
        JobRecord record = sampleRecord("full-" + std::to_string(i), "2026-12-13T10:00:00.000Z", "unfinished");
        record.warnings.assign(20, std::string(200, 'w'));
        refused = store->jobStarted(record);
    }
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("full"), std::string::npos) << *refused;
}

TEST(JobRecord, TimesRoundTripAndRefuseNonsense)
{
    EXPECT_EQ(formatRecordTime(at("2026-12-13T21:05:09.007Z")), "2026-12-13T21:05:09.007Z");
    EXPECT_EQ(formatRecordTime(at("2026-12-13")), "2026-12-13T00:00:00.000Z");
    EXPECT_EQ(formatRecordTime(at("2026-12-13 08:30:00")), "2026-12-13T08:30:00.000Z");
    for (const char* bad : {"", "yesterday", "2026-13-01", "2026-02-30", "2026-12-13T25:00:00", "2026-12-13T10:00"})
        EXPECT_FALSE(parseRecordTime(bad)) << bad;
    EXPECT_NE(newRecordId(), newRecordId());
    EXPECT_EQ(newRecordId().size(), 36u);
}

} // namespace
} // namespace quor
