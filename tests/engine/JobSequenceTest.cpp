/*
 * Runs whole download jobs against a ScriptedHandset and a RecordingWindow, checking the status
 * texts, reports and handset commands each run produces. Every run must also end with exactly one
 * finishing message and no open channel. Bench bundles the handset, the window and the last job:
 * run builds a JobRun with makeJobRun and drives it on the calling thread with runJobHere, and
 * expectEnded checks the ending afterwards. Table tests build a fresh Bench for each case so that
 * scripted answers do not carry over. Abort tests build the job themselves, so they can signal or
 * observe before it runs.
 */
#include "engine/DownloadJob.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/ScriptedHandset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace quor::test {
namespace {

using Codes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// The two statuses every job posts first while booting; withBoot puts them ahead of the texts a
// test expects after them.
const Texts kBootTexts = {"Downloading Bootstrap...", "Downloading Downloader Binary..."};

Texts withBoot(Texts after)
{
    Texts all = kBootTexts;
    all.insert(all.end(), after.begin(), after.end());
    return all;
}

// One job against a scripted handset that boots and describes a typical flash.
struct Bench {
    // Every bench answers flash information with typicalFlashInfo unless a test scripts otherwise.
    Bench() { handset->setFlashInfo(typicalFlashInfo()); }

    JobOutcome run(JobOptions options = {})
    {
        // The run is kept so expectEnded can read its outcome; each call replaces it.
        job = makeJobRun(std::move(options), handset, &window);
        return runJobHere(*job);
    }

    // The finishing message came last and the link is closed.
    void expectEnded(JobOutcome outcome) const
    {
        const auto messages = window.messages();
        ASSERT_FALSE(messages.empty());
        // Whatever the outcome, the finishing message must be the last message, sent, and the only
        // one of its kind.
        EXPECT_EQ(messages.back().message, WM_JOB_FINISHED);
        EXPECT_TRUE(messages.back().sent);
        EXPECT_EQ(window.finishedCount(), 1);
        EXPECT_EQ(window.finishedOutcome(), outcome);
        EXPECT_EQ(job->outcome(), outcome);
        // Zero open channels shows the link was closed on failure and abort paths as well.
        EXPECT_EQ(handset->bus().openChannelCount(), 0u);
    }

    std::shared_ptr<ScriptedHandset> handset = std::make_shared<ScriptedHandset>();
    RecordingWindow window;
    std::shared_ptr<JobRun> job;
};

class JobSequence : public ::testing::Test, public Bench {
protected:
    BootFolder folder;
};

TEST_F(JobSequence, EmptyJobBootsReadsFlashInformationAndInitialisesFlashManagement)
{
    // Seeded with 1 so that reading 131 afterwards proves the job stored the value taken from the
    // flash information.
    window.flashValues()->flashMaxSectorCount = 1;

    EXPECT_EQ(run(), JobOutcome::Completed);

    EXPECT_EQ(window.statuses(), withBoot({"getting the information of flash device..."}));
    EXPECT_EQ(window.infoTexts(REPORT_FLASH_INFO), Texts{typicalFlashInfo()});
    EXPECT_EQ(window.flashValues()->flashMaxSectorCount, 131u); // stored before the job went on
    EXPECT_EQ(window.flashInfoValue("FLASH_NAME"), "TEST FLASH");
    // With empty options the handset receives only these two commands; booting posts its texts but
    // adds nothing to commandCodes.
    EXPECT_EQ(handset->commandCodes(), (Codes{CMD_FLASH_INFO, CMD_FMS_INIT}));
    EXPECT_EQ(handset->commandsWithCode(CMD_FMS_INIT)[0].byte9, 1);
    for (const RecordedMessage& m : window.messages())
        EXPECT_EQ(m.run, job->runNumber());
    expectEnded(JobOutcome::Completed);
}

TEST_F(JobSequence, NoHandsetEndsWithTheUsbTextAndStillFinishes)
{
    // With no interfaces the device cannot be opened, so no control transfer is captured, yet the
    // job still finishes.
    handset->bus().setInterfaces({});

    EXPECT_EQ(run(), JobOutcome::Failed);

    EXPECT_EQ(window.statuses(), Texts{"Can't Open Device. Check Your USB Connection"});
    EXPECT_TRUE(handset->bus().capturedControls().empty());
    expectEnded(JobOutcome::Failed);
}

// Of the three answers to flash management initialisation, only STATUS_FMS_FAILED fails the job.
// STATUS_LINK_FAILED lets the job go on, with a warning that quotes the answer.
TEST_F(JobSequence, OnlyARefusalOfFlashManagementStopsTheJob)
{
    struct Case {
        std::uint8_t answer;
        JobOutcome outcome;
        Texts statuses;
        Texts warnings;
    };
    const std::vector<Case> cases = {
        {STATUS_OK, JobOutcome::Completed, withBoot({"getting the information of flash device...", "CUSTOM"}), {}},
        {STATUS_LINK_FAILED,
         JobOutcome::Completed,
         withBoot({"getting the information of flash device...", "CUSTOM"}),
         {"FMS Initialization Fails (answer 1)"}},
        {STATUS_FMS_FAILED,
         JobOutcome::Failed,
         withBoot({"getting the information of flash device...", "FMS Initialization Fails"}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        // A fresh bench for each case, so one case's scripted answer does not carry over.
        Bench bench;
        bench.handset->answerCommand(CMD_FMS_INIT, {c.answer});
        bench.handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x100000, 0x10000));
        JobOptions options;
        // The customization erase is a step after flash management, so its texts show whether the
        // job went on.
        options.eraseCustomization = 1;

        EXPECT_EQ(bench.run(options), c.outcome);

        // The erase step runs only when the job goes on; its texts stand for it here.
        Texts statuses = bench.window.statuses();
        // Every CUSTOM AREA text becomes CUSTOM and std::unique folds neighbouring duplicates, so
        // several erase texts in a row end as one CUSTOM and their count does not matter.
        for (std::string& text : statuses)
            if (text.find("CUSTOM AREA") != std::string::npos)
                text = "CUSTOM";
        statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(bench.job->warnings(), c.warnings);
        bench.expectEnded(c.outcome);
    }
}

TEST_F(JobSequence, FlashInformationFailures)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedHandset&)> script;
    };
    // Refused with answer 3, answered with nothing, or answered with 100 bytes: each case ends the
    // job right after the flash information status.
    const std::vector<Case> cases = {
        {"command refused", [](ScriptedHandset& h) { h.answerCommand(CMD_FLASH_INFO, {3}); }},
        {"no response", [](ScriptedHandset& h) { h.setCommandResponse(CMD_FLASH_INFO, {}); }},
        {"short response",
         [](ScriptedHandset& h) { h.setCommandResponse(CMD_FLASH_INFO, std::vector<std::uint8_t>(100)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        c.script(*bench.handset);

        EXPECT_EQ(bench.run(), JobOutcome::Failed);

        EXPECT_EQ(bench.window.statuses(), withBoot({"getting the information of flash device...",
                                                     "getting the information of flash device fails"}));
        EXPECT_TRUE(bench.window.infoTexts(REPORT_FLASH_INFO).empty());
        // No flash management initialisation follows a failed read of the flash information, and
        // nothing is reported.
        EXPECT_EQ(bench.handset->commandCodes(), Codes{CMD_FLASH_INFO});
        bench.expectEnded(JobOutcome::Failed);
    }
}

TEST_F(JobSequence, AbortSeenBetweenStepsEndsWithoutAWord)
{
    JobOptions options;
    options.eraseWholeFlash = 1;
    job = makeJobRun(options, handset, &window);
    job->signalAbortRequest(); // seen by the check right after the boot

    EXPECT_EQ(runJobHere(*job), JobOutcome::Aborted);

    // Only the boot texts appear: the abort stops the job before flash information, so there is no
    // command and no progress.
    EXPECT_EQ(window.statuses(), kBootTexts);
    EXPECT_TRUE(window.progress().empty());
    EXPECT_TRUE(handset->commands().empty());
    // The abort is already acknowledged, so a wait of zero returns true.
    EXPECT_TRUE(job->waitAbortAcknowledged(std::chrono::milliseconds(0)));
    expectEnded(JobOutcome::Aborted);
}

TEST_F(JobSequence, AbortInsideAStepPostsProgressZeroAndTheAbortText)
{
    // The erase never finishes by itself, so only the abort signalled by the observer can end the
    // step.
    handset->setCommandDefault(CMD_ERASE_ALL_POLL, STATUS_OK); // erasing for ever
    JobOptions options;
    options.eraseWholeFlash = 1;
    job = makeJobRun(options, handset, &window);
    // The observer runs as each message is recorded; at progress 5 it signals the abort from
    // within the erase step.
    window.setObserver([run = job.get()](const RecordedMessage& m) {
        if (m.kind == REPORT_PROGRESS && m.value == 5)
            run->signalAbortRequest();
    });

    EXPECT_EQ(runJobHere(*job), JobOutcome::Aborted);

    const auto messages = window.messages();
    ASSERT_GE(messages.size(), 3u);
    // Progress 0 is third from the end, since the abort text and the finishing message follow it.
    const RecordedMessage& zero = messages[messages.size() - 3];
    EXPECT_EQ(zero.kind, REPORT_PROGRESS);
    EXPECT_EQ(zero.value, 0);
    EXPECT_EQ(window.lastStatus(), "Process is aborted by user");
    // The progress before the final 0 is still 5, so no further poll progress was posted after the
    // abort.
    EXPECT_EQ(window.progress()[window.progress().size() - 2], 5); // the abort was seen within one poll
    expectEnded(JobOutcome::Aborted);
}

TEST_F(JobSequence, UnexpectedErrorEndsTheJobAsFailed)
{
    // Throwing on the flash information status makes the job fail before its first command; the
    // exception's text ends up in the last status.
    window.setObserver([](const RecordedMessage& m) {
        if (m.text == "getting the information of flash device...")
            throw std::runtime_error("window gone mad");
    });

    EXPECT_EQ(run(), JobOutcome::Failed);

    EXPECT_EQ(window.lastStatus(), "Unexpected error: window gone mad");
    EXPECT_TRUE(handset->commands().empty());
    expectEnded(JobOutcome::Failed);
}

TEST_F(JobSequence, WithoutAWindowAFullJobRunsSilently)
{
    struct Case {
        const char* name;
        bool attach;
    };
    // No window at all, or a window that reports it no longer exists: both must receive nothing.
    for (const Case& c : std::vector<Case>{{"no window", false}, {"window gone", true}}) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.window.setExists(false);
        // A FlashValues of its own, set to 3, so the test can see that it stays untouched.
        auto flash = std::make_shared<FlashValues>();
        flash->flashMaxSectorCount = 3;
        JobOptions options;
        options.eraseWholeFlash = 1;
        bench.job = makeJobRun(options, bench.handset, c.attach ? &bench.window : nullptr, flash);

        EXPECT_EQ(runJobHere(*bench.job), JobOutcome::Completed);

        EXPECT_EQ(bench.window.messageCount(), 0u);
        EXPECT_EQ(flash->flashMaxSectorCount, 3u); // nobody stored the text
        // The erase runs in full, and flash management is initialised again after it.
        EXPECT_EQ(bench.handset->commandCodes(),
                  (Codes{CMD_FLASH_INFO, CMD_FMS_INIT, CMD_ERASE_ALL, CMD_ERASE_ALL_POLL, CMD_FMS_INIT}));
        EXPECT_EQ(bench.handset->bus().openChannelCount(), 0u);
    }
}

} // namespace
} // namespace quor::test
