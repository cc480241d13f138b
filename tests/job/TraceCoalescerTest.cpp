/*
 * Tests TraceCoalescer, which sits between a trace producer and its sink. It writes a line the
 * first time the line comes, then only counts repeats within a time window. The line goes out once
 * more with its count when a repeat arrives after the window or when flush is called. withCount
 * places the count before the line end. The table of remembered lines holds kMaxLines; when it is
 * full, the table is flushed and starts over. FakeClock lets the tests move time by hand, and the
 * last test checks the coalescer inside a JobRun's link tracing.
 */
#include "job/TraceCoalescer.h"

#include "job/JobRun.h"
#include "support/ScriptedBus.h"
#include "support/jobs/JobHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct FakeClock {
    // Time stands still until a test moves now.
    std::chrono::steady_clock::time_point now{};
    TraceCoalescer::Clock function()
    {
        // The lambda reads now through this, so the FakeClock must outlive the coalescer.
        return [this] { return now; };
    }
};

TEST(TraceCoalescer, RepeatsWithinTheWindowGoOutOnceWithTheirCount)
{
    FakeClock clock;
    std::vector<std::string> out;
    // The window is 1000 ms; out receives lines in the order the sink gets them.
    TraceCoalescer traces([&](std::string_view line) { out.emplace_back(line); }, 1000ms, clock.function());

    traces.write("a\r\n");
    traces.write("a\r\n");
    traces.write("a\r\n");
    traces.write("b\n");
    traces.write("a\r\n");
    EXPECT_THAT(out, ElementsAre("a\r\n", "b\n")) << "repeats within the window are only counted";

    // At 999 ms the window still holds, so this a is only counted.
    clock.now += 999ms;
    traces.write("a\r\n");
    EXPECT_EQ(out.size(), 2u);
    clock.now += 1ms;
    traces.write("a\r\n"); // the window has passed: out with those it stands for
    traces.write("a\r\n");
    // The a at 1000 ms goes out with the four repeats held before it, as a (5 times). The a after
    // it starts a new count of 1.
    EXPECT_THAT(out, ElementsAre("a\r\n", "b\n", "a (5 times)\r\n"));

    traces.write("b\n"); // a window after its first: goes out at once, standing for itself
    traces.flush();
    // The flush writes the held a, a count of 1, as the plain line.
    EXPECT_THAT(out, ElementsAre("a\r\n", "b\n", "a (5 times)\r\n", "b\n", "a\r\n"));
    traces.flush();
    EXPECT_EQ(out.size(), 5u) << "a flush writes each count once";
}

TEST(TraceCoalescer, KeepsFewLinesWhateverTheyAre)
{
    FakeClock clock;
    std::vector<std::string> out;
    TraceCoalescer traces([&](std::string_view line) { out.emplace_back(line); }, 1000ms, clock.function());
    // Each of kMaxLines lines comes twice. The first copy goes out and the second is held as a
    // count of 1, which fills the table.
    for (std::size_t i = 0; i < TraceCoalescer::kMaxLines; ++i) {
        traces.write("line " + std::to_string(i) + "\n");
        traces.write("line " + std::to_string(i) + "\n");
    }
    ASSERT_EQ(out.size(), TraceCoalescer::kMaxLines);
    traces.write("one too many\n"); // the counts go out before the table starts over
    // The new line found the table full. All kMaxLines held counts went out, then the line itself,
    // giving 2 * kMaxLines + 1.
    ASSERT_EQ(out.size(), 2 * TraceCoalescer::kMaxLines + 1);
    EXPECT_EQ(out[TraceCoalescer::kMaxLines], "line 0\n") << "a held count of 1 is the line itself";
    EXPECT_EQ(out.back(), "one too many\n");
    traces.write("line 0\n");
    EXPECT_EQ(out.back(), "line 0\n") << "forgotten lines go out again";
}

TEST(TraceCoalescer, TheCountGoesBeforeTheLineEnd)
{
    EXPECT_EQ(TraceCoalescer::withCount("retry to send a packet[1]\r\n", 1234),
              "retry to send a packet[1] (1234 times)\r\n");
    EXPECT_EQ(TraceCoalescer::withCount("no end", 2), "no end (2 times)");
    // A count of 1 leaves the line unchanged.
    EXPECT_EQ(TraceCoalescer::withCount("once\n", 1), "once\n");
}

// A handset that answers no control call makes the link retry every packet; what reaches the
// run's sink is a handful of lines whose counts add up to every retry, the last of them before
// the status text that follows.
TEST(TraceCoalescer, TheRunsLinkTraceIsCoalescedAtItsSource)
{
    auto bus = std::make_shared<ScriptedBus>();
    // Every control call fails, so each sendCommand uses up the link's retries and returns
    // STATUS_LINK_FAILED.
    bus->setDefaultControlAnswer(ControlAnswer::failure());
    std::vector<std::string> out;
    JobRun run({}, bus, nullptr, nullptr, fastTiming());
    // The sink is set on the run, and the link's trace lines pass through the run's coalescer on
    // their way to it.
    run.setDebugSink([&](std::string_view line) { out.emplace_back(line); });
    ASSERT_TRUE(run.link().openLink());

    constexpr int kCommands = 2000;
    for (int i = 0; i < kCommands; ++i)
        ASSERT_EQ(run.link().sendCommand(6), STATUS_LINK_FAILED);
    // No flush is called, so the last held counts reach out only when this post comes.
    run.postStatus("Fails To download x.bin");

    // Fewer than 100 lines stand for all 4 × 2000 retries.
    EXPECT_LT(out.size(), 100u);
    std::map<std::string, long> counts;
    // A line is its text, optionally followed by (N times), then \r\n; the lazy group keeps the
    // count out of the text.
    const std::regex counted(R"((.*?)(?: \((\d+) times\))?\r\n)");
    for (const std::string& line : out) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, counted)) << line;
        // A line without a count stands for one retry.
        counts[match[1]] += match[2].matched ? std::stol(match[2]) : 1;
    }
    // Each of the four retry lines adds up to one per command.
    EXPECT_EQ(counts, (std::map<std::string, long>{{"retry to send a packet[1]", kCommands},
                                                   {"retry to send a packet[2]", kCommands},
                                                   {"retry to send a packet[3]", kCommands},
                                                   {"retry to send a packet[4]", kCommands}}));
}

} // namespace
} // namespace quor::test
