// What every --json stream promises a script, whatever the command: each record names its
// schema, time and job (and handset, where there is one), and the stream ends with one
// "finished" record that carries the exit status. (Each record's fields are checked against
// the schema for every run of these tests: RecordSchemaCheck.cpp.)

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace quor::test {
namespace {

std::set<std::string> valuesOf(const std::vector<JsonObject>& records, const std::string& key)
{
    std::set<std::string> values;
    for (const JsonObject& record : records)
        values.insert(textOf(record, key));
    return values;
}

TEST(QuordlJsonRecords, EveryRecordOfAJobCarriesItsIdHandsetAndTimeInOrder)
{
    const SampleRig rig;
    // Two files that overlap: the check's note is part of the job, which the check runs beside.
    const ProgramRun run =
        runProgram(rig.flash({"--json", "--bin", "firmware.wpb", "--bin", "firmware.bin"}), rig.workspace());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<JsonObject> records = parseJsonLines(run.outLines());
    ASSERT_GT(records.size(), 3u);
    std::vector<JsonObject> handsetRecords;
    std::copy_if(records.begin(), records.end(), std::back_inserter(handsetRecords),
                 [](const JsonObject& record) { return textOf(record, "kind") != "overlap"; });
    EXPECT_EQ(handsetRecords.size() + 1, records.size()) << "one overlap";

    EXPECT_EQ(valuesOf(records, "job").size(), 1u);
    EXPECT_EQ(valuesOf(handsetRecords, "device"), std::set<std::string>{"state"});
    std::string last;
    for (const JsonObject& record : records) {
        EXPECT_EQ(record.at("schema"), JsonValue(std::int64_t{1}));
        const std::string time = textOf(record, "time");
        EXPECT_GE(time, last) << "records are written in time order";
        last = time;
    }

    // Another run is another job.
    const ProgramRun again = runProgram(rig.flash({"--json", "--bin", "firmware.wpb"}), rig.workspace());
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(valuesOf(parseJsonLines(again.outLines()), "job"), valuesOf(records, "job"));
}

TEST(QuordlJsonRecords, EveryStreamEndsWithOneFinishedRecordThatCarriesTheExitStatus)
{
    const SampleRig rig;
    const std::string state = rig.state().string();
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {{"check", "--json", "--bin", "firmware.wpb"}, 0, "completed"},
        {{"check", "--json", "--bin", "missing.wpb"}, 2, "failed"},
        {{"flash", "--simulate", state, "--json", "--bin", "missing.wpb"}, 2, "failed"},
        {{"flash", "--simulate", state, "--json", "--e2p", "params.e2p"}, 0, "completed"},
        {{"flash", "--simulate", state, "--json", "--e2p", "params.e2p", "--device", "elsewhere"}, 1, "failed"},
        {{"inspect", "--json", "firmware.wpb", "missing.bin"}, 1, "failed"},
        {{"devices", "--simulate", state, "--json"}, 0, "completed"},
        {{"devices", "--simulate", state, "--json", "--device", "elsewhere"}, 1, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> command = {quordlPath()};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(command, rig.workspace());
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        const std::vector<JsonObject> records = parseJsonLines(run.outLines());
        ASSERT_FALSE(records.empty());
        int finished = 0;
        for (const JsonObject& record : records)
            finished += textOf(record, "kind") == "finished" ? 1 : 0;
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(textOf(records.back(), "kind"), "finished");
        EXPECT_EQ(textOf(records.back(), "outcome"), c.outcome);
        EXPECT_EQ(records.back().at("exitStatus"), JsonValue(std::int64_t{run.exitStatus}));
        EXPECT_EQ(valuesOf(records, "job").size(), 1u) << "one command, one job";
    }
}

TEST(QuordlJsonRecords, InspectReportsAFileItCannotReadAsARecord)
{
    const SampleRig rig;
    const ProgramRun run = runProgram({quordlPath(), "inspect", "--json", "missing.bin"}, rig.workspace());
    EXPECT_EQ(run.exitStatus, 1);
    const std::vector<JsonObject> records = parseJsonLines(run.outLines());
    ASSERT_EQ(records.size(), 2u) << run.out;
    EXPECT_EQ(textOf(records[0], "kind"), "problem");
    EXPECT_EQ(textOf(records[0], "file"), "missing.bin");
    EXPECT_EQ(textOf(records[0], "path"), (rig.workspace() / "missing.bin").string());
    EXPECT_THAT(textOf(records[0], "reason"), ::testing::HasSubstr("No such file or directory"));
    EXPECT_THAT(run.err, ::testing::HasSubstr("No such file or directory")) << "said in words too";
}

} // namespace
} // namespace quor::test
