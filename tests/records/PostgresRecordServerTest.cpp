#include "records/PostgresRecordServer.h"

#include "records/RecordOutbox.h"
#include "records/SqliteRecordStore.h"
#include "support/PostgresTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

using namespace std::chrono_literals;

JobRecord recordNamed(const std::string& id, const std::string& host)
{
    JobRecord record;
    record.id = id;
    record.host = host;
    record.deviceName = "h1";
    record.started = parseRecordTime("2026-12-13T10:00:00.000Z").value();
    record.ended = record.started + 1500ms;
    record.outcome = "completed";
    record.lastStatus = "Download successfully";
    record.files = {{"bin",
                     "firmware.wpb",
                     "/w/firmware.wpb",
                     10,
                     std::string(64, 'e'),
                     "0x00000000",
                     "differs",
                     10,
                     1,
                     {0, 0x10000}}};
    record.warnings = {"a warning"};
    return record;
}

class PostgresRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.unavailable().empty())
            GTEST_SKIP() << "PostgreSQL cannot run here: " << server_.unavailable();
        std::string problem;
        local_ = SqliteRecordStore::open((dir_.path() / "records.sqlite3").string(), true, problem);
        ASSERT_TRUE(local_) << problem;
    }

    std::vector<JobRecord> onServer()
    {
        std::string problem;
        auto server = PostgresRecordServer::connect(server_.url(), 5, problem);
        EXPECT_TRUE(server) << problem;
        if (!server)
            return {};
        auto found = server->find({}, problem);
        EXPECT_TRUE(found) << problem;
        return found.value_or(std::vector<JobRecord>{});
    }

    test::TempDir dir_;
    test::PostgresTestServer server_;
    std::unique_ptr<SqliteRecordStore> local_;
};

TEST_F(PostgresRecords, RecordsArriveWholeAndOnceHoweverOftenTheyAreSent)
{
    JobRecord first = recordNamed("r1", "station-a");
    first.outcome = "unfinished";
    first.ended.reset();
    ASSERT_EQ(local_->jobStarted(first), std::nullopt);
    SyncResult sync = sendUnsentRecords(*local_, server_.url(), 5);
    ASSERT_EQ(sync.problem, std::nullopt);
    EXPECT_EQ(sync.sent, 1u);

    // The job's end replaces its start on the server; a second station's record joins it.
    ASSERT_EQ(local_->jobEnded(recordNamed("r1", "station-a")), std::nullopt);
    ASSERT_EQ(local_->jobEnded(recordNamed("r2", "station-a")), std::nullopt);
    sync = sendUnsentRecords(*local_, server_.url(), 5);
    ASSERT_EQ(sync.problem, std::nullopt);
    EXPECT_EQ(sync.sent, 2u);
    EXPECT_EQ(sendUnsentRecords(*local_, server_.url(), 5).sent, 0u);

    // Sent again by hand, as a station that lost its outbox's marks would: still stored once.
    std::string problem;
    auto server = PostgresRecordServer::connect(server_.url(), 5, problem);
    ASSERT_TRUE(server) << problem;
    ASSERT_EQ(server->send(recordNamed("r2", "station-a")), std::nullopt);

    const auto records = onServer();
    ASSERT_EQ(records.size(), 2u);
    for (const JobRecord& record : records) {
        EXPECT_EQ(record.outcome, "completed");
        EXPECT_EQ(record.duration(), 1500ms);
        ASSERT_EQ(record.files.size(), 1u);
        EXPECT_EQ(record.files[0].sha256, std::string(64, 'e'));
        EXPECT_EQ(record.files[0].result, "differs");
        EXPECT_EQ(record.files[0].bytesSent, 10u);
        EXPECT_EQ(record.files[0].sectorsProgrammed, 1u);
        EXPECT_EQ(record.files[0].differingSectors, (std::vector<std::uint32_t>{0, 0x10000}));
        EXPECT_EQ(record.warnings, std::vector<std::string>{"a warning"});
    }

    auto summary = server->summarize({}, problem);
    ASSERT_TRUE(summary) << problem;
    ASSERT_EQ(summary->days.size(), 1u);
    EXPECT_EQ(summary->days[0].completed, 2u);
    EXPECT_EQ(summary->days[0].withWarnings, 2u);
}

TEST_F(PostgresRecords, AServerThatIsDownGetsEveryRecordOnceItIsBack)
{
    ASSERT_TRUE(server_.stop());
    ASSERT_EQ(local_->jobEnded(recordNamed("d1", "s")), std::nullopt);
    ASSERT_EQ(local_->jobEnded(recordNamed("d2", "s")), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    SyncResult sync = sendUnsentRecords(*local_, server_.url(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_TRUE(sync.problem);
    EXPECT_EQ(sync.sent, 0u);

    ASSERT_TRUE(server_.start());
    sync = sendUnsentRecords(*local_, server_.url(), 5);
    ASSERT_EQ(sync.problem, std::nullopt);
    EXPECT_EQ(sync.sent, 2u);
    EXPECT_EQ(onServer().size(), 2u);
}

TEST(PostgresRecordServerUrl, APasswordNeverTravelsInTheUrl)
{
    EXPECT_TRUE(PostgresRecordServer::urlProblem("postgresql://u:secret@db.example/records"));
    EXPECT_TRUE(PostgresRecordServer::urlProblem("host=db password=secret"));
    EXPECT_TRUE(PostgresRecordServer::urlProblem("postgresql://[broken"));
    EXPECT_FALSE(PostgresRecordServer::urlProblem("postgresql://u@db.example/records"));
    EXPECT_FALSE(PostgresRecordServer::urlProblem("service=floor"));
}

} // namespace
} // namespace quor
