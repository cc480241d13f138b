// Full jobs against the in-process simulated handset, ended at random moments in each way a
// front-end can end one: requestAbort, stop, destroying the job, and starting it again while
// it runs. Every such job ends within a bound, says it ended at most once per run, leaves no
// file behind, and the handset takes a clean job afterwards. A few dozen iterations run with
// the suite (under ThreadSanitizer too); QUOR_SOAK_ITERATIONS sets how many, QUOR_SOAK_SEED
// replays a run, and scripts/soak.sh N runs N of them under ThreadSanitizer.

#include "FullJob.h"
#include "engine/DownloadJob.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

unsigned long environmentNumber(const char* name, unsigned long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

enum class Ending { RequestAbort, Stop, Destroy, Restart };
constexpr const char* kEndingNames[] = {"requestAbort", "stop", "destruction", "restart"};

// Longer than any job here takes, even under ThreadSanitizer on a loaded machine.
constexpr auto kBound = 60s;

// Each run number finished at most once.
void expectEachRunFinishedAtMostOnce(const RecordingWindow& window)
{
    std::map<std::uint64_t, int> finished;
    for (const RecordedMessage& m : window.messages()) {
        if (m.message == WM_JOB_FINISHED) {
            EXPECT_EQ(++finished[m.run], 1) << "run " << m.run;
        }
    }
}

JobOutcome runClean(const JobOptions& options, const std::shared_ptr<UsbBus>& bus, RecordingWindow& window)
{
    DownloadJob job(bus, window.flashValues());
    job.setDebugSink([](std::string_view) {});
    return runToEnd(job, &window, options, fastTiming(), kBound);
}

TEST(AbortSoak, JobsEndedAtRandomMomentsEndCleanly)
{
    const unsigned long iterations = environmentNumber("QUOR_SOAK_ITERATIONS", 24);
    const unsigned long seed = environmentNumber("QUOR_SOAK_SEED", std::random_device{}());
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    SCOPED_TRACE("QUOR_SOAK_SEED=" + std::to_string(seed));

    FullJobFolder folder;
    const auto handset = makeStrictHandset(); // one handset throughout, as on a desk
    const std::shared_ptr<UsbBus> bus = std::make_shared<SimulatorBus>(handset);

    // How long a job takes here, so that the moments fall inside jobs.
    std::chrono::microseconds jobLength{};
    {
        RecordingWindow window;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(runClean(folder.options(EraseKind::Areas), bus, window), JobOutcome::Completed);
        jobLength = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }

    for (unsigned long i = 0; i < iterations; ++i) {
        const auto ending = static_cast<Ending>(random() % 4);
        const auto erase = random() % 2 ? EraseKind::WholeFlash : EraseKind::Areas;
        const auto moment = std::chrono::microseconds(random() % (jobLength.count() + 1));
        SCOPED_TRACE("iteration " + std::to_string(i) + ": " + kEndingNames[static_cast<int>(ending)] + " after " +
                     std::to_string(moment.count()) + " us");

        const JobOptions options = folder.options(erase);
        RecordingWindow window;
        auto job = std::make_unique<DownloadJob>(bus, window.flashValues());
        job->setTiming(fastTiming());
        job->setDebugSink([](std::string_view) {});
        job->start(&window, options);
        std::this_thread::sleep_for(moment);
        const auto endedAt = std::chrono::steady_clock::now();
        switch (ending) {
        case Ending::RequestAbort:
            job->requestAbort();
            break;
        case Ending::Stop:
            job->stop();
            break;
        case Ending::Destroy:
            job.reset();
            break;
        case Ending::Restart:
            job->start(&window, options);
            break;
        }
        if (job) {
            ASSERT_TRUE(job->waitFinished(kBound)) << "still running after \"" << window.lastStatus() << '"';
            const JobOutcome outcome = job->lastOutcome();
            if (ending == Ending::Restart)
                EXPECT_EQ(outcome, JobOutcome::Completed) << window.lastStatus();
            else
                EXPECT_TRUE(outcome == JobOutcome::Aborted || outcome == JobOutcome::Completed)
                    << "ended as " << static_cast<int>(outcome) << " on \"" << window.lastStatus() << '"';
            job.reset();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - endedAt, kBound);
        expectEachRunFinishedAtMostOnce(window);
        EXPECT_EQ(folder.leftovers(), std::vector<std::string>{});

        RecordingWindow after;
        EXPECT_EQ(runClean(options, bus, after), JobOutcome::Completed) << after.lastStatus();
        EXPECT_EQ(after.lastStatus(), FullJobFolder::kLastText);
        // An abort or a stop cuts a job short but never makes the tool break the protocol.
        EXPECT_TRUE(sawNoViolation(*handset));
        if (HasFailure())
            break;
    }
}

} // namespace
} // namespace quor::test
