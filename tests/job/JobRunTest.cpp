/*
 * Tests JobRun, which carries a job's reports to a JobWindow. postProgress and postStatus post
 * without waiting and return whether the window took the message. sendInfoText waits until the
 * window answers, and sendFinished sends the outcome with the warnings gathered by addWarning.
 * Each message carries the run number the JobRun was built with. markStopped silences the run,
 * lets a waiting sender go, closes the handset link and keeps the outcome at Aborted. The abort
 * request and its acknowledgement form a separate handshake.
 */
#include "job/JobRun.h"

#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/ScriptedHandset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// A window that exists but refuses every message (its queue is gone).
class RefusingWindow : public JobWindow {
public:
    bool exists() const override { return true; }
    bool deliver(JobMessage) override { return false; }
};

TEST(JobRun, ReportsCarryTheRunNumberAndSentOnesWaitForTheWindow)
{
    RecordingWindow window;
    // makeJobRun gives run number 1. The JobRun built directly takes 7 as its last argument and
    // needs no handset, since it only posts.
    auto run = makeJobRun({}, std::make_shared<ScriptedHandset>(), &window, window.flashValues(), fastTiming());
    auto second = std::make_shared<JobRun>(JobOptions{}, nullptr, window.flashValues(), &window, fastTiming(), 7);

    EXPECT_TRUE(run->postProgress(150)); // not clamped
    EXPECT_TRUE(second->postStatus("from run 7"));

    // From here the window keeps sent reports unanswered, so sendInfoText blocks inside the worker
    // thread.
    window.holdSentReports(true);
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        run->sendInfoText(REPORT_FLASH_INFO, "FLASH_MAX_SECTOR_COUNT:9");
        returned = true;
    });
    ASSERT_TRUE(window.waitForHeldReport(5s));
    // 20 ms after the report is held, the worker must still be inside sendInfoText; releasing the
    // report is what lets it return.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned);
    window.releaseHeldReports();
    worker.join();
    EXPECT_TRUE(returned);

    const auto messages = window.messages();
    // Three messages arrive: the two posts, unsent, then the info text marked sent.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].value, 150);
    EXPECT_EQ(messages[0].run, 1u);
    EXPECT_FALSE(messages[0].sent);
    EXPECT_EQ(messages[1].run, 7u);
    EXPECT_EQ(messages[2].kind, REPORT_FLASH_INFO);
    EXPECT_TRUE(messages[2].sent);
    // The info text's FLASH_MAX_SECTOR_COUNT:9 ended up in the flash values the run shares with
    // the window.
    EXPECT_EQ(window.flashValues()->flashMaxSectorCount, 9u);
}

TEST(JobRun, NothingReachesAWindowThatIsNotThere)
{
    RecordingWindow gone;
    gone.setExists(false);
    RefusingWindow refusing;
    RecordingWindow stopped;
    struct Case {
        const char* name;
        JobWindow* window;
        bool stop;
        bool exists;
    };
    // Only the refusing window counts as existing. A stopped run reports no window even though its
    // window is there.
    const std::vector<Case> cases = {
        {"no window", nullptr, false, false},
        {"window gone", &gone, false, false},
        {"window refuses", &refusing, false, true},
        {"run stopped", &stopped, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh run with neither handset nor flash values.
        JobRun run({}, nullptr, nullptr, c.window, fastTiming());
        if (c.stop)
            run.markStopped();

        EXPECT_EQ(run.windowExists(), c.exists);
        EXPECT_FALSE(run.postProgress(1));
        EXPECT_FALSE(run.postStatus("text"));
        // The sending calls must return even though no answer will ever come.
        run.sendInfoText(REPORT_NAND_INFO, "text"); // returns at once
        run.sendFinished();
    }
    // The gone and stopped windows received nothing at all; the messages were not just refused.
    EXPECT_EQ(gone.messageCount(), 0u);
    EXPECT_EQ(stopped.messageCount(), 0u);
}

// Keeps every message whole, warnings included; a sent one is answered at once.
class KeepingWindow : public JobWindow {
public:
    bool exists() const override { return true; }
    bool deliver(JobMessage message) override
    {
        kept.push_back(std::move(message));
        // Answering at once lets sendFinished return without a second thread.
        kept.back().reply.reply();
        return true;
    }
    std::vector<JobMessage> kept;
};

TEST(JobRun, TheEndCarriesTheWarningsInTheOrderTheyCame)
{
    KeepingWindow window;
    JobRun run({}, nullptr, nullptr, &window, fastTiming());
    run.addWarning("Erase whole flash fails");
    run.addWarning("x.bin: finalize command 13 fails (answer 3)");
    run.setOutcome(JobOutcome::Completed);
    run.sendFinished();

    // sendFinished delivers one message: the outcome as its value and the warnings in the order
    // they were added.
    ASSERT_EQ(window.kept.size(), 1u);
    EXPECT_EQ(window.kept[0].message, WM_JOB_FINISHED);
    EXPECT_EQ(window.kept[0].value, static_cast<int>(JobOutcome::Completed));
    EXPECT_EQ(window.kept[0].warnings,
              (std::vector<std::string>{"Erase whole flash fails", "x.bin: finalize command 13 fails (answer 3)"}));
    // The run keeps its own warning list equal to what it sent.
    EXPECT_EQ(run.warnings(), window.kept[0].warnings);
}

TEST(JobRun, StoppingReleasesAWaitingReportClosesTheLinkAndSilencesTheRun)
{
    auto handset = std::make_shared<ScriptedHandset>();
    RecordingWindow window;
    window.holdSentReports(true);
    auto run = makeJobRun({}, handset, &window);
    // The link must be open so that stopping has a channel to close.
    ASSERT_TRUE(run->link().openLink());

    // The window holds sent reports, so the worker blocks in sendInfoText until something lets it
    // go.
    std::thread worker([&] { run->sendInfoText(REPORT_FLASH_INFO, "A:1"); });
    ASSERT_TRUE(window.waitForHeldReport(5s));
    run->markStopped();
    worker.join(); // the report is still held by the window

    EXPECT_EQ(handset->bus().openChannelCount(), 0u);
    // After a stop, checkAbort reports an abort.
    EXPECT_TRUE(run->checkAbort());
    EXPECT_FALSE(run->postStatus("late"));
    // Setting an outcome after a stop does not replace Aborted.
    run->setOutcome(JobOutcome::Completed);
    EXPECT_EQ(run->outcome(), JobOutcome::Aborted);
    // Only the held info text reached the window; the late status did not.
    EXPECT_EQ(window.messageCount(), 1u);
}

TEST(JobRun, AbortHandshake)
{
    JobRun run({}, nullptr, nullptr, nullptr, fastTiming());
    EXPECT_FALSE(run.checkAbort());

    run.signalAbortRequest();
    EXPECT_TRUE(run.checkAbort());
    // Once checkAbort has seen the request, waitAbortAcknowledged succeeds even with a zero wait.
    EXPECT_TRUE(run.waitAbortAcknowledged(0ms));
    EXPECT_FALSE(run.checkAbort()); // the request was consumed

    // Resetting clears the acknowledgement, so a zero wait now fails.
    run.resetAbortAcknowledged();
    EXPECT_FALSE(run.waitAbortAcknowledged(0ms));
}

} // namespace
} // namespace quor::test
