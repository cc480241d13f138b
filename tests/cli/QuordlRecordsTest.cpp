// The record every quordl job leaves: read back from the station's database (and the shared
// server) as an operator would find it weeks later.

#include "ChildProcess.h"
#include "QuordlRig.h"
#include "RecordsOnDisk.h"
#include "records/PostgresRecordServer.h"
#include "records/SqliteConnection.h"
#include "support/PostgresTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::HasSubstr;

std::string sha256sumOf(const std::filesystem::path& file)
{
    const ProgramRun run = runProgram({"/usr/bin/sha256sum", file.string()}, file.parent_path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out.substr(0, run.out.find(' '));
}

std::vector<std::string> withRecords(std::vector<std::string> arguments, const std::filesystem::path& database)
{
    arguments.insert(arguments.end(), {"--records", database.string()});
    return arguments;
}

TEST(QuordlRecords, ASampleFlashRecordsEveryFileByItsContent)
{
    const SampleRig rig("[usb]\nserial = QS-0042\n");
    const auto database = rig.state().parent_path() / "records.sqlite3";
    const ProgramRun run = runProgram(withRecords(rig.flash(kAllSampleFiles), database), rig.workspace());
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::vector<JobRecord> records = recordsIn(database);
    ASSERT_EQ(records.size(), 1u);
    const JobRecord& record = records.front();
    EXPECT_EQ(record.outcome, "completed");
    ASSERT_TRUE(record.ended);
    EXPECT_EQ(record.deviceName, "state");
    EXPECT_THAT(record.devicePath, HasSubstr("state"));
    EXPECT_EQ(record.deviceSerial, "QS-0042");
    EXPECT_FALSE(record.flashName.empty());
    EXPECT_GT(record.flashSize, 0u);
    EXPECT_FALSE(record.checkSkipped);
    EXPECT_GT(record.sectorsRead, 0u);
    EXPECT_GT(record.sectorsProgrammed, 0u);
    EXPECT_GT(record.bytesSent, std::filesystem::file_size(rig.workspace() / "firmware.bin"));
    EXPECT_GT(record.bytesReceived, 0u);
    EXPECT_EQ(record.lastStatus, run.outLines().back());

    // In sending order: parameters, binaries, customization, FDI, NAND.
    std::vector<std::string> names;
    for (const RecordedFile& file : record.files)
        names.push_back(file.kind + ":" + file.name);
    EXPECT_THAT(names, ::testing::ElementsAre("e2p:params.e2p", "bin:firmware.wpb", "bin:firmware.bin",
                                              "cus:custom.cus", "fdi:cus.fdi", "nand:content.wpb"));
    for (const RecordedFile& file : record.files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.path, (rig.workspace() / file.name).string());
        EXPECT_EQ(file.size, std::filesystem::file_size(file.path));
        EXPECT_EQ(file.sha256, sha256sumOf(file.path));
    }
    EXPECT_EQ(record.files[1].target, "flash 0x00000000");
}

TEST(QuordlRecords, AFailedJobIsRecordedWithItsLastStatusAndNoJobOfNoRecordsIs)
{
    const SampleRig rig("[faults]\ncommand_status = 1:1\n");
    const auto database = rig.state().parent_path() / "records.sqlite3";
    const ProgramRun failed = runProgram(withRecords(rig.flash({"--bin", "firmware.wpb"}), database), rig.workspace());
    ASSERT_EQ(failed.exitStatus, 1) << failed.err;
    const ProgramRun unrecorded = runProgram(rig.flash({"--bin", "firmware.wpb", "--no-records"}), rig.workspace());
    ASSERT_EQ(unrecorded.exitStatus, 1) << unrecorded.err;

    const std::vector<JobRecord> records = recordsIn(database);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().outcome, "failed");
    EXPECT_EQ(records.front().lastStatus, "getting the information of flash device fails");
}

TEST(QuordlRecords, AKilledJobLeavesAnUnfinishedRecordInADatabaseThatOpens)
{
    const SampleRig rig("[timing]\nbytes_per_second_out = 400000\n");
    const auto database = rig.state().parent_path() / "records.sqlite3";
    {
        ChildProcess quordl(withRecords(rig.flash({"--bin", "firmware.wpb"}), database), rig.workspace());
        ASSERT_TRUE(quordl.waitForLine(
            [](const std::string& line) { return line.find("Downloading firmware.wpb") != std::string::npos; }));
        quordl.signal(SIGKILL);
        quordl.finish();
    }
    const std::vector<JobRecord> records = recordsIn(database);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().outcome, "unfinished");
    EXPECT_FALSE(records.front().ended);
    ASSERT_EQ(records.front().files.size(), 1u);
    EXPECT_EQ(records.front().files.front().sha256, sha256sumOf(rig.workspace() / "firmware.wpb"));

    const ProgramRun history = runProgram(
        {quordlPath(), "history", "--records", database.string(), "--outcome", "unfinished"}, rig.workspace());
    EXPECT_EQ(history.exitStatus, 0) << history.err;
    EXPECT_THAT(history.out, HasSubstr("unfinished"));
}

TEST(QuordlRecords, ADatabaseThatCannotBeWrittenIsAWarningNeverAnotherExitStatus)
{
    const SampleRig rig;
    const auto database = rig.state().parent_path() / "records.sqlite3";
    ASSERT_EQ(runProgram(withRecords(rig.flash({"--bin", "firmware.wpb"}), database), rig.workspace()).exitStatus, 0);

    // Another program holds the database for longer than a record may wait.
    SqliteConnection holder(database.string(), false);
    ASSERT_TRUE(holder.ok()) << holder.error();
    ASSERT_EQ(holder.execute("BEGIN EXCLUSIVE"), std::nullopt);
    const ProgramRun run = runProgram(withRecords(rig.flash({"--bin", "firmware.wpb"}), database), rig.workspace());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("completed with warnings"));
    EXPECT_THAT(run.out, HasSubstr("Job record not kept in " + database.string() + ": "));
}

TEST(QuordlRecords, APasswordInTheServerUrlIsAUsageError)
{
    const SampleRig rig;
    const ProgramRun run =
        runProgram(rig.flash({"--bin", "firmware.wpb", "--records-url", "postgresql://quor:secret@db.example/records"}),
                   rig.workspace());
    EXPECT_EQ(run.exitStatus, 2) << run.err;
}

class QuordlSharedRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.unavailable().empty())
            GTEST_SKIP() << "PostgreSQL cannot run here: " << server_.unavailable();
    }

    std::size_t jobsOnServer()
    {
        std::string problem;
        auto server = PostgresRecordServer::connect(server_.url(), 5, problem);
        if (!server) {
            ADD_FAILURE() << problem;
            return 0;
        }
        return server->find(RecordFilter{}, problem).value_or(std::vector<JobRecord>{}).size();
    }

    PostgresTestServer server_;
};

TEST_F(QuordlSharedRecords, JobsReachTheServerAndOneRunWhileItWasDownArrivesOnceAfterASync)
{
    const SampleRig rig;
    const auto database = rig.state().parent_path() / "records.sqlite3";
    auto arguments = withRecords(rig.flash({"--bin", "firmware.wpb", "--records-url", server_.url()}), database);
    for (int job = 0; job < 2; ++job) {
        const ProgramRun run = runProgram(arguments, rig.workspace());
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(jobsOnServer(), 2u);

    ASSERT_TRUE(server_.stop());
    const ProgramRun cutOff = runProgram(arguments, rig.workspace());
    EXPECT_EQ(cutOff.exitStatus, 0) << cutOff.err;
    EXPECT_THAT(cutOff.err, HasSubstr("records not sent"));
    ASSERT_TRUE(server_.start());

    const std::vector<std::string> sync = {quordlPath(),      "history",       "--sync",     "--records",
                                           database.string(), "--records-url", server_.url()};
    const ProgramRun synced = runProgram(sync, rig.workspace());
    EXPECT_EQ(synced.exitStatus, 0) << synced.err;
    EXPECT_EQ(synced.out, "1 record sent\n");
    EXPECT_EQ(runProgram(sync, rig.workspace()).out, "0 records sent\n");
    EXPECT_EQ(jobsOnServer(), 3u);
}

// Two stations of a floor send to one server at the same moment, both into a database neither
// has made yet: each record arrives once, and the floor's history shows both.
TEST_F(QuordlSharedRecords, TwoStationsSendingAtOnceEachArriveOnce)
{
    const SampleRig first;
    const SampleRig second;
    std::vector<std::unique_ptr<ChildProcess>> stations;
    for (const SampleRig* rig : {&first, &second}) {
        const auto database = rig->state().parent_path() / "records.sqlite3";
        stations.push_back(std::make_unique<ChildProcess>(
            withRecords(rig->flash({"--bin", "firmware.wpb", "--records-url", server_.url()}), database),
            rig->workspace()));
    }
    for (auto& station : stations) {
        const ProgramRun run = station->finish();
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(jobsOnServer(), 2u);
    const ProgramRun floor = runProgram({quordlPath(), "history", "--url", server_.url(), "--csv"}, first.workspace());
    EXPECT_EQ(floor.exitStatus, 0) << floor.err;
    EXPECT_EQ(floor.outLines().size(), 1u + 2u) << floor.out; // the header and one line per job
}

} // namespace
} // namespace quor::test
