// Several handsets at once: flash --all and several --device on in-process simulated handsets,
// the station against simulator programs that come and go, Ctrl-C with several jobs running.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A short job that still programs flash and EEPROM.
const std::vector<std::string> kShortJob = {"--bin", "firmware.wpb", "--e2p", "params.e2p"};

// The sample workspace and one state folder per handset (named as the handset), each with the
// workspace's handset.ini plus what the test adds for that handset.
class StationRig {
public:
    explicit StationRig(const std::vector<std::string>& names, const std::map<std::string, std::string>& extraIni = {})
    {
        std::filesystem::copy(QUOR_SAMPLE_WORKSPACE, workspace());
        for (const std::string& name : names) {
            std::filesystem::create_directories(state(name));
            const auto extra = extraIni.find(name);
            dir_.write("handsets/" + name + "/handset.ini", readFileText(workspace() / "handset.ini") + "\n" +
                                                                (extra == extraIni.end() ? "" : extra->second));
            simulate_.push_back("--simulate");
            simulate_.push_back(state(name).string());
        }
    }

    std::filesystem::path workspace() const { return dir_.path() / "workspace"; }
    std::filesystem::path state(const std::string& name) const { return dir_.path() / "handsets" / name; }
    // Whether the handset's last session stored the short job's parameters.
    bool programmed(const std::string& name) const
    {
        const std::filesystem::path session = state(name) / "session.json";
        return std::filesystem::exists(session) &&
               readFileText(session).find("\"parametersStored\": 7") != std::string::npos;
    }

    // quordl COMMAND --simulate each handset, then `more`.
    std::vector<std::string> command(const std::string& name, const std::vector<std::string>& more) const
    {
        std::vector<std::string> arguments = {quordlPath(), name};
        arguments.insert(arguments.end(), simulate_.begin(), simulate_.end());
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

private:
    TempDir dir_;
    std::vector<std::string> simulate_;
};

std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(QuordlStation, FlashAllProgramsEveryHandsetAndAFailureStaysWithItsHandset)
{
    // Handset c refuses the flash information command: its job fails, the others go on.
    const StationRig rig({"a", "b", "c", "d"}, {{"c", "[faults]\ncommand_status = 1:1\n"}});
    const ProgramRun run = runProgram(rig.command("flash", plus({"--all"}, kShortJob)), rig.workspace());

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    for (const std::string name : {"a", "b", "d"}) {
        EXPECT_TRUE(rig.programmed(name)) << name;
        expectSessionWithoutViolations(rig.state(name));
    }
    EXPECT_FALSE(rig.programmed("c"));

    // Every job line names its handset, and each handset's lines keep the job's order.
    const std::vector<std::string> lines = run.outLines();
    const auto table =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("HANDSET", 0) == 0; });
    ASSERT_NE(table, lines.end()) << run.out;
    std::map<std::string, std::vector<std::string>> byHandset;
    for (auto line = lines.begin(); line != table; ++line) {
        const std::size_t colon = line->find(": ");
        ASSERT_NE(colon, std::string::npos) << *line;
        byHandset[line->substr(0, colon)].push_back(line->substr(colon + 2));
    }
    EXPECT_THAT(byHandset.at("a"),
                ElementsAre("Downloading Bootstrap...", "Downloading Downloader Binary...",
                            "getting the information of flash device...", HasSubstr("FLASH_"), HasSubstr("FLASH_"),
                            HasSubstr("FLASH_"), HasSubstr("FLASH_"), HasSubstr("FLASH_"), HasSubstr("FLASH_"),
                            HasSubstr("FLASH_"), HasSubstr("FLASH_"), HasSubstr("FLASH_"), HasSubstr("FLASH_"),
                            "Downloading params.e2p ...", "E2P Parameters are downloaded successfully",
                            "Downloading firmware.wpb ...", "Finalize binary download ...",
                            "firmware.wpb is downloaded successfully"));
    EXPECT_EQ(byHandset.at("c").back(), "getting the information of flash device fails");

    // The summary: one row per handset in the order found, with outcome, last status and time.
    const std::vector<std::string> rows(table + 1, lines.end());
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_THAT(*table, ::testing::MatchesRegex("HANDSET +OUTCOME +LAST STATUS +TIME"));
    EXPECT_THAT(rows[0], ::testing::MatchesRegex("a +completed +firmware.wpb is downloaded successfully +0:0[0-9]"));
    EXPECT_THAT(rows[2], ::testing::MatchesRegex("c +failed +getting the information of flash device fails +0:0[0-9]"));
}

// Every handset's upload lands in a file of its own: under one name each job would write over
// the others'.
TEST(QuordlStation, EachHandsetUploadsIntoItsOwnFile)
{
    const StationRig rig({"a", "b"});
    const std::filesystem::path upload = rig.workspace() / "dump.bin";
    const ProgramRun run = runProgram(rig.command("flash", {"--all", "--upload-file", upload.string(), "--upload-start",
                                                            "0", "--upload-size", "1000"}),
                                      rig.workspace());

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(upload));
    for (const char* name : {"a", "b"}) {
        const std::filesystem::path own = rig.workspace() / ("dump-" + std::string(name) + ".bin");
        ASSERT_TRUE(std::filesystem::exists(own)) << own;
        EXPECT_EQ(std::filesystem::file_size(own), 0x1000U) << own;
    }
}

// The jobs share one check of their files, made while the handsets boot: its refusal stops
// every job before it changes its handset, and is told once.
TEST(QuordlStation, FlashAllStopsEveryJobOnTheSharedCheck)
{
    const StationRig rig({"a", "b", "c"});
    const ProgramRun run =
        runProgram(rig.command("flash", plus({"--all", "--cus", "nosuch.cus"}, kShortJob)), rig.workspace());

    EXPECT_EQ(run.exitStatus, 2) << run.err;
    const std::string problem = "quordl: " + rig.workspace().string() + "/nosuch.cus: no such file\n";
    EXPECT_EQ(run.err, problem + "quordl: the check found 1 problem; the handset was not touched\n");
    for (const std::string name : {"a", "b", "c"}) {
        EXPECT_FALSE(rig.programmed(name)) << name;
        EXPECT_THAT(readFileText(rig.state(name) / "session.json"), HasSubstr("\"sectorsProgrammed\": 0,")) << name;
        expectSessionWithoutViolations(rig.state(name));
    }
    EXPECT_THAT(run.out, HasSubstr("a: Downloading Bootstrap..."));
}

TEST(QuordlStation, EveryJsonRecordNamesItsHandset)
{
    const StationRig rig({"left", "right"});
    const ProgramRun run = runProgram(
        rig.command("flash", plus({"--device", "right", "--device", "left", "--json"}, kShortJob)), rig.workspace());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(rig.programmed("left"));
    EXPECT_TRUE(rig.programmed("right"));

    std::vector<JsonObject> records = parseJsonLines(run.outLines());
    ASSERT_FALSE(records.empty());
    // The command's own end comes last, about no one handset.
    EXPECT_EQ(recordBody(records.back()),
              (JsonObject{{"kind", "finished"}, {"outcome", "completed"}, {"exitStatus", std::int64_t{0}}}));
    records.pop_back();
    std::map<std::string, std::vector<std::string>> kinds;
    std::vector<std::string> summaries;
    for (const JsonObject& record : records) {
        const std::string kind = textOf(record, "kind");
        ASSERT_NE(textOf(record, "device"), "(none)") << kind;
        kinds[textOf(record, "device")].push_back(kind);
        if (kind == "summary") {
            summaries.push_back(textOf(record, "device") + " " + textOf(record, "outcome") + " " +
                                textOf(record, "status"));
            EXPECT_GT(std::get<std::int64_t>(record.at("milliseconds")), 0);
        }
    }
    for (const std::string name : {"left", "right"}) {
        const std::vector<std::string>& own = kinds[name];
        EXPECT_EQ(std::count(own.begin(), own.end(), "finished"), 1) << name;
        EXPECT_EQ(own.back(), "summary") << name;
    }
    // In the order named.
    EXPECT_THAT(summaries, ElementsAre("right completed firmware.wpb is downloaded successfully",
                                       "left completed firmware.wpb is downloaded successfully"));
}

TEST(QuordlStation, ChoosingAmongSeveralHandsets)
{
    const StationRig rig({"first", "second"});

    // Without --device the first one is flashed, and said to be the one.
    const ProgramRun first = runProgram(rig.command("flash", kShortJob), rig.workspace());
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_THAT(first.err, StartsWith("quordl: opening handset first (sim:usb#vid_114f&pid_2810#first), the first "
                                      "of 2 found\n"));
    EXPECT_THAT(first.outLines().front(), "Downloading Bootstrap...") << "a single job's lines carry no name";
    EXPECT_TRUE(rig.programmed("first"));
    EXPECT_FALSE(rig.programmed("second"));

    // By name, a single job on the one named, nothing said about choosing.
    const ProgramRun second =
        runProgram(rig.command("flash", plus({"--device", "second"}, kShortJob)), rig.workspace());
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(rig.programmed("second"));

    const ProgramRun devices = runProgram(rig.command("devices", {}), rig.workspace());
    EXPECT_EQ(devices.out, "first\tsim:usb#vid_114f&pid_2810#first\tok\n"
                           "second\tsim:usb#vid_114f&pid_2810#second\tok\n");

    // A name that is not there stops everything before any job starts.
    const ProgramRun unknown =
        runProgram(rig.command("flash", plus({"--device", "first", "--device", "third"}, kShortJob)), rig.workspace());
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_EQ(unknown.err, "quordl: no handset named third\n");
    EXPECT_EQ(unknown.out, "");
}

TEST(QuordlStation, CtrlCAbortsEveryRunningJob)
{
    // Slow links: the jobs are still downloading when the signal comes.
    const std::string slow = "[timing]\nbytes_per_second_out = 100K\n";
    const StationRig rig({"a", "b"}, {{"a", slow}, {"b", slow}});
    ChildProcess quordl(rig.command("flash", plus({"--all", "--json"}, kShortJob)), rig.workspace());
    ASSERT_TRUE(quordl.waitForLine(
        [](const std::string& line) { return line.find("Downloading firmware.wpb") != std::string::npos; }));
    quordl.signal(SIGINT);
    const ProgramRun run = quordl.finish(30s);

    EXPECT_EQ(run.exitStatus, 3) << run.err;
    std::vector<std::string> outcomes;
    for (const JsonObject& record : parseJsonLines(run.outLines()))
        if (textOf(record, "kind") == "finished")
            outcomes.push_back(textOf(record, "device") + " " + textOf(record, "outcome"));
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.back(), "(none) aborted") << "the command's own end";
    outcomes.pop_back();
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_THAT(outcomes, ElementsAre("a aborted", "b aborted"));
}

#ifdef QUOR_HANDSET_SIM_PATH
// A simulator program serving `name` from its own state folder, until it is ended.
class SimulatorProgram {
public:
    SimulatorProgram(const std::string& name, const StationRig& rig, const TempDir& runtime)
        : program_({QUOR_HANDSET_SIM_PATH, "--name", name, "--state", rig.state(name).string()}, rig.workspace(),
                   {"XDG_RUNTIME_DIR=" + runtime.str()})
    {
        EXPECT_TRUE(
            program_.waitForLine([](const std::string& line) { return line.find("listening") != std::string::npos; }));
    }
    ~SimulatorProgram() { end(); }
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        program_.signal(SIGTERM);
        EXPECT_EQ(program_.finish().exitStatus, 0);
    }

private:
    ChildProcess program_;
    bool ended_ = false;
};
#endif

TEST(QuordlStation, FlashesEachHandsetAsItAppearsAndOnlyOnceWhileItStays)
{
#ifndef QUOR_HANDSET_SIM_PATH
    GTEST_SKIP() << "quor-handset-sim is not built";
#else
    const StationRig rig({"a", "b"});
    const TempDir runtime;
    // There before the station, so that it watches the folder from the start.
    std::filesystem::create_directory(runtime.path() / "quor-handsets");
    std::filesystem::permissions(runtime.path() / "quor-handsets", std::filesystem::perms::owner_all);
    std::vector<std::string> arguments = {quordlPath(), "station", "--count", "3", "--json"};
    arguments.insert(arguments.end(), kShortJob.begin(), kShortJob.end());
    ChildProcess station(arguments, rig.workspace(), {"XDG_RUNTIME_DIR=" + runtime.str()});
    const auto summaryOf = [](const std::string& name) {
        return [name](const std::string& line) {
            return line.find("\"kind\":\"summary\"") != std::string::npos &&
                   line.find("\"device\":\"" + name + "\"") != std::string::npos;
        };
    };

    auto a = std::make_unique<SimulatorProgram>("a", rig, runtime);
    const auto first = station.waitForLine(summaryOf("a"));
    ASSERT_TRUE(first);
    EXPECT_THAT(*first, HasSubstr("\"outcome\":\"completed\""));
    // Left plugged in for a few looks of the station: not flashed again.
    std::this_thread::sleep_for(2500ms);
    // Unplugged and another one put in the same place: that one is flashed.
    a->end();
    std::this_thread::sleep_for(1500ms);
    std::filesystem::remove(rig.state("a") / "session.json");
    a = std::make_unique<SimulatorProgram>("a", rig, runtime);
    ASSERT_TRUE(station.waitForLine(summaryOf("a")));
    SimulatorProgram b("b", rig, runtime);
    const ProgramRun run = station.finish(30s);
    a->end(); // a program writes its state folder as it ends
    b.end();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(rig.programmed("a"));
    EXPECT_TRUE(rig.programmed("b"));
    std::vector<std::string> summaries;
    for (const JsonObject& record : parseJsonLines(run.outLines()))
        if (textOf(record, "kind") == "summary")
            summaries.push_back(textOf(record, "device") + " " + textOf(record, "outcome"));
    EXPECT_THAT(summaries, ElementsAre("a completed", "a completed", "b completed"));
#endif
}

} // namespace
} // namespace quor::test
