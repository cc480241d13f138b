// How quordl passes the job's reports on when they come faster than anyone reads them, and
// how it ends a job that had something refused on the way.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

// A flash of one-byte sectors: its whole-flash erase polls the handset once per sector, and
// the job reports progress after every poll, as fast as the link answers.
std::string oneByteSectors(std::size_t count)
{
    return "[flash]\nregions = " + std::to_string(count) + "x1\n";
}

std::size_t countKind(const std::vector<std::string>& lines, const std::string& kind)
{
    const std::string mark = "{\"kind\":\"" + kind + "\"";
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&mark](const std::string& line) { return line.rfind(mark, 0) == 0; }));
}

// Waits, reading nothing, until the program has used no processor time for a while (its
// worker is done, or waits for the main thread), at most `limit`. The largest resident set
// seen meanwhile, less the one at the start.
std::size_t growthWhileUnread(const ChildProcess& quordl, std::chrono::seconds limit)
{
    const std::size_t atStart = quordl.residentBytes();
    std::size_t largest = atStart;
    auto lastTime = quordl.processorTime();
    auto lastChange = std::chrono::steady_clock::now();
    for (const auto end = lastChange + limit; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        largest = std::max(largest, quordl.residentBytes());
        const auto time = quordl.processorTime();
        if (time != lastTime) {
            lastTime = time;
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange > 2s) {
            break;
        }
    }
    return largest - atStart;
}

// Under AddressSanitizer freed memory is held back for a while (up to 256 MiB), so every poll's
// buffers would count as growth: the program is told to hold back next to nothing.
std::vector<std::string> smallQuarantine()
{
    const char* given = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (given ? std::string(given) + ":" : std::string()) + "quarantine_size_mb=1"};
}

TEST(QuordlReports, MemoryStaysFlatWhileNobodyReadsTheOutput)
{
    // Kept waiting one by one, these reports would take some 50 MB.
    constexpr std::size_t kSectors = 400000;
    const SampleRig rig(oneByteSectors(kSectors));
    ChildProcess quordl(rig.flash({"--erase-whole", "--json"}), rig.workspace(), smallQuarantine());
    ASSERT_TRUE(quordl.waitForLine(
        [](const std::string& line) { return line.find("Erasing Whole Flash") != std::string::npos; }));

    // Standard output fills at once; from then on the main thread waits in a write while the
    // worker reports on.
    const std::size_t growth = growthWhileUnread(quordl, 90s);
    EXPECT_LT(growth, std::size_t{8} << 20);

    const ProgramRun run = quordl.finish();
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = run.outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(recordBody(lines.back(), true),
              R"({"kind":"finished","device":"state","outcome":"completed","warnings":[],"exitStatus":0})");
    // Progress reports that waited merged into one: what a reader gets is no longer one record
    // per poll.
    EXPECT_LT(countKind(lines, "progress"), kSectors / 10);
}

TEST(QuordlReports, CtrlCIsAnsweredAtOnceWhateverWaitsToBePrinted)
{
    // Four million polls: the erase outlasts the test's pause on any machine.
    const SampleRig rig(oneByteSectors(4000000));
    ChildProcess quordl(rig.flash({"--erase-whole", "--json"}), rig.workspace());
    ASSERT_TRUE(quordl.waitForLine(
        [](const std::string& line) { return line.find("Erasing Whole Flash") != std::string::npos; }));
    std::this_thread::sleep_for(1s); // reports pile up behind the full pipe meanwhile
    quordl.signal(SIGINT);
    const ProgramRun run = quordl.finish();

    EXPECT_EQ(run.exitStatus, 3) << run.err;
    const std::vector<std::string> lines = run.outLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(recordBody(lines[lines.size() - 2]), R"({"kind":"status","text":"Process is aborted by user"})");
    EXPECT_EQ(recordBody(lines.back()), R"({"kind":"finished","outcome":"aborted","warnings":[],"exitStatus":3})");
    // After the pipe's worth of lines, at most a batch before the signal was seen.
    EXPECT_LT(countKind(lines, "progress"), 20000u);
}

TEST(QuordlReports, CtrlCEndsTheProgramWhenNobodyReadsTheOutputAtAll)
{
    const SampleRig rig(oneByteSectors(4000000));
    ChildProcess quordl(rig.flash({"--erase-whole", "--json"}), rig.workspace());
    ASSERT_TRUE(quordl.waitForLine(
        [](const std::string& line) { return line.find("Erasing Whole Flash") != std::string::npos; }));
    std::this_thread::sleep_for(1s); // the pipe is full: the program waits to write
    quordl.signal(SIGINT);
    // Nobody reads standard output from here on, not even at the end.
    ASSERT_TRUE(quordl.endsWithOutputUnread(30s)) << "Ctrl-C got no answer while the output was blocked";
    const ProgramRun run = quordl.finish();

    EXPECT_EQ(run.exitStatus, 3) << run.err;
    EXPECT_THAT(run.err, ::testing::HasSubstr("quordl: standard output is not being read"));
}

struct WarningCase {
    const char* name;
    std::vector<std::string> arguments; // after "quordl flash --simulate STATE"
    std::vector<std::string> tail;      // the last lines of standard output
    bool tailIsAll = false;             // nothing comes before them
};

// A refused whole-flash erase and a refused finalize command: the job goes on after both and
// completes, exit status 0, but its end lists them.
TEST(QuordlReports, JobThatWentOnAfterRefusalsEndsWithItsWarnings)
{
    const std::vector<std::string> job = {"--erase-whole", "--bin", "firmware.wpb"};
    const auto with = [&job](const std::string& more) {
        std::vector<std::string> arguments = job;
        arguments.push_back(more);
        return arguments;
    };
    const std::vector<std::string> plainEnd = {"firmware.wpb is downloaded successfully", "completed with warnings",
                                               "  Erase whole flash fails",
                                               "  firmware.wpb: finalize command 13 fails (answer 1)"};
    const std::vector<WarningCase> cases = {
        {"plain", job, plainEnd},
        {"quiet", with("--quiet"), plainEnd, true},
        {"json",
         with("--json"),
         {R"({"kind":"status","text":"firmware.wpb is downloaded successfully"})",
          R"j({"kind":"finished","outcome":"completed","warnings":["Erase whole flash fails","firmware.wpb: finalize command 13 fails (answer 1)"],"exitStatus":0})j"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleRig rig("[faults]\ncommand_status = 2:1, 13:1\n");
        const ProgramRun run = runProgram(rig.flash(c.arguments), rig.workspace());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        std::vector<std::string> lines;
        // What became of the file is told apart (QuordlFileResultsTest.cpp); the warnings end the job.
        for (const std::string& line : run.outLines())
            if (line.find(R"("kind":"file")") == std::string::npos)
                lines.push_back(recordBody(line));
        ASSERT_GE(lines.size(), c.tail.size()) << run.out;
        EXPECT_THAT(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end()),
                    ElementsAreArray(c.tail));
        if (c.tailIsAll) {
            EXPECT_EQ(lines.size(), c.tail.size()) << run.out;
        }
    }
}

// The flash information command goes on with its statuses on standard error: the warnings
// follow them there, and standard output keeps only the flash description.
TEST(QuordlReports, InfoPrintsItsWarningsAfterItsStatuses)
{
    const SampleRig rig("[faults]\ncommand_status = 18:1\n");
    const ProgramRun run = runProgram({quordlPath(), "info", "--simulate", rig.state().string()}, rig.workspace());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("with warnings")));
    EXPECT_THAT(run.err, ::testing::EndsWith("completed with warnings\n  FMS Initialization Fails (answer 1)\n"));
}

} // namespace
} // namespace quor::test
