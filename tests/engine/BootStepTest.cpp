/*
 * Runs the boot step alone against a scripted handset and checks what it sends and reports.
 * BootBench opens the link on a fresh job run and calls bootTarget. Each test then reads the
 * window's statuses and the bytes and control transfers that the scripted bus captured. The last
 * test runs a whole job with default timings to measure the pauses after the two boot statuses.
 */
#include "engine/BootStep.h"

#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/ScriptedHandset.h"

#include <gtest/gtest.h>

#include <functional>

namespace quor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// Appends b after a, because the expected wire bytes are the bootstrap followed directly by the
// downloader.
Bytes joined(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Runs the boot step alone on an open link; returns its result.
struct BootBench {
    // Each call makes a new run, so a bench boots once per test. A failed link open is only
    // recorded as a failure, and bootTarget still runs.
    bool boot()
    {
        run = makeJobRun({}, handset, &window);
        EXPECT_TRUE(run->link().openLink());
        return bootTarget(*run);
    }

    std::shared_ptr<ScriptedHandset> handset = std::make_shared<ScriptedHandset>();
    RecordingWindow window;
    std::shared_ptr<JobRun> run;
};

TEST(BootStep, SendsBootstrapThenDownloaderRaw)
{
    BootFolder folder;
    BootBench bench;

    EXPECT_TRUE(bench.boot());

    EXPECT_EQ(bench.window.statuses(), (Texts{"Downloading Bootstrap...", "Downloading Downloader Binary..."}));
    EXPECT_TRUE(bench.window.progress().empty());
    EXPECT_EQ(bench.handset->bus().writtenBytes(), joined(defaultBootstrap(), defaultDownloader()));
    EXPECT_TRUE(bench.handset->commands().empty()); // no frame or data header in front
    const auto controls = bench.handset->bus().capturedControls();
    // Each program takes two control transfers, four in all. The first of each pair carries that
    // program's byte count: controls[0] the bootstrap size, controls[2] the downloader size.
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[0].count, defaultBootstrap().size());
    EXPECT_EQ(controls[2].count, defaultDownloader().size());
}

TEST(BootStep, FailuresSayWhichProgramAndStopBeforeItsTransfer)
{
    const Bytes largestBootstrap(0xFFFF, 0x5A);
    struct Case {
        const char* name;
        std::function<void(BootFolder&, ScriptedBus&)> arrange;
        bool result;
        Texts statuses;
        Bytes written;
        std::size_t controls;
    };
    // Each case expects the statuses up to the failing one and only the bytes of programs already
    // sent. It also expects the number of controls done when the step stops: 0 when the bootstrap
    // is refused before its transfer, 1 when its first control fails, 2 after the whole bootstrap,
    // and 3 when the downloader's first control fails.
    const std::vector<Case> cases = {
        {"bootstrap missing",
         [](BootFolder& f, ScriptedBus&) { f.removeBootstrap(); },
         false,
         {"Bootstrap open fails"},
         {},
         0},
        {"bootstrap empty",
         [](BootFolder& f, ScriptedBus&) { f.writeBootstrap({}); },
         false,
         {"Bootstrap open fails"},
         {},
         0},
        {"bootstrap over 65535 bytes refused before any transfer",
         [](BootFolder& f, ScriptedBus&) { f.writeBootstrap(Bytes(0x10000, 0x5A)); },
         false,
         {"Downloading Bootstrap...", "Bootstrap Send fails"},
         {},
         0},
        {"bootstrap of 65535 bytes goes out whole",
         [&](BootFolder& f, ScriptedBus&) { f.writeBootstrap(largestBootstrap); },
         true,
         {"Downloading Bootstrap...", "Downloading Downloader Binary..."},
         joined(largestBootstrap, defaultDownloader()),
         4},
        {"bootstrap refused by the handset",
         [](BootFolder&, ScriptedBus& b) { b.queueControlStatus(3); },
         false,
         {"Downloading Bootstrap...", "Bootstrap Send fails"},
         {},
         1},
        {"downloader missing, after the bootstrap went out",
         [](BootFolder& f, ScriptedBus&) { f.removeDownloader(); },
         false,
         {"Downloading Bootstrap...", "Downloader open fails"},
         defaultBootstrap(),
         2},
        {"downloader empty",
         [](BootFolder& f, ScriptedBus&) { f.writeDownloader({}); },
         false,
         {"Downloading Bootstrap...", "Downloader open fails"},
         defaultBootstrap(),
         2},
        {"downloader refused by the handset",
         [](BootFolder&, ScriptedBus& b) {
             // The bootstrap's two controls get status 0, and the third control, the downloader's
             // first, gets 4, which the step treats as a refusal.
             b.queueControlStatuses({0, 0, 4});
         },
         false,
         {"Downloading Bootstrap...", "Downloading Downloader Binary...", "Downloader send fails"},
         defaultBootstrap(),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootFolder folder;
        BootBench bench;
        c.arrange(folder, bench.handset->bus());

        EXPECT_EQ(bench.boot(), c.result);

        EXPECT_EQ(bench.window.statuses(), c.statuses);
        EXPECT_EQ(bench.handset->bus().writtenBytes(), c.written);
        EXPECT_EQ(bench.handset->bus().capturedControls().size(), c.controls);
    }
}

TEST(BootStep, PausesAfterEachProgramWithTheRealTimings)
{
    BootFolder folder;
    auto handset = std::make_shared<ScriptedHandset>();
    handset->setFlashInfo(typicalFlashInfo());
    RecordingWindow window;
    // JobTiming{} gives the default timings instead of fastTiming, so the pauses measured below
    // are the real ones.
    auto run = makeJobRun({}, handset, &window, JobTiming{});

    EXPECT_EQ(runJobHere(*run), JobOutcome::Completed);

    const auto messages = window.messages();
    ASSERT_GE(messages.size(), 3u);
    // The third message is the flash query, so messages 0 and 1 are the two boot statuses. The
    // gaps require at least 500 ms after the bootstrap and 800 ms after the downloader.
    ASSERT_EQ(messages[2].text, "getting the information of flash device...");
    using std::chrono::milliseconds;
    EXPECT_GE(messages[1].at - messages[0].at, milliseconds(500));
    EXPECT_GE(messages[2].at - messages[1].at, milliseconds(800));
}

} // namespace
} // namespace quor::test
