/*
 * Runs a DownloadJob on its worker thread against the simulated handset, or against a scripted
 * one, and checks the outcome, the status and progress texts, and the handset's counters and
 * flash. The fixture builds a strict handset, a recording window and a job with fast timing, and
 * its TearDown checks the handset for protocol violations after every fixture test. The abort
 * tests cover four cases: after the worker has ended, a transfer that never answers, a request
 * inside the erase poll, and a request between steps. A gated bus holds control calls even after
 * the link closes, so stop() can be tested against a worker that does not end.
 */
#include "engine/DownloadJob.h"

#include "sim/SimulatorBus.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/ScriptedHandset.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// The two statuses the boot step posts, in order; an abort seen right after the boot leaves
// exactly these.
const Texts kBootTexts = {"Downloading Bootstrap...", "Downloading Downloader Binary..."};

// A job built with a null bus and null flash values that was never started: nothing has run, there
// is no worker to ask, so requestAbort returns false and stop returns without waiting on anything.
TEST(DownloadJob, BeforeAnyStartThereIsNothingToAbort)
{
    DownloadJob job(nullptr, nullptr);
    EXPECT_EQ(job.lastOutcome(), JobOutcome::NotRun);
    EXPECT_EQ(job.runNumber(), 0u);
    EXPECT_FALSE(job.requestAbort());
    EXPECT_FALSE(job.running());
    job.stop();
}

// A DownloadJob on a worker thread against the simulated handset or a scripted one.
class DownloadJobRun : public ::testing::Test {
protected:
    DownloadJobRun() { job.setTiming(fastTiming()); }
    // Runs after every fixture test body, so each test also checks that the strict handset
    // recorded no protocol violation.
    void TearDown() override { expectNoViolations(*handset); }

    BootFolder folder;
    std::shared_ptr<HandsetModel> handset = makeStrictHandset();
    RecordingWindow window;
    JobOptions options;
    // Declared last because members are built in declaration order: the handset and the window
    // already exist when the job takes the bus and the window's flash values.
    DownloadJob job{std::make_shared<SimulatorBus>(handset), window.flashValues()};
};

TEST_F(DownloadJobRun, WholeFlashEraseAgainstTheSimulator)
{
    // Sixteen zero bytes at 0x00100000 give the erase something visible to change; afterwards the
    // same bytes must read 0xFF.
    const std::vector<std::uint8_t> written(16, 0x00);
    ASSERT_TRUE(handset->loadFlash(0x00100000, written));
    options.eraseWholeFlash = 1;

    EXPECT_EQ(runToEnd(job, &window, options), JobOutcome::Completed);

    const std::uint32_t sectors = handset->config().sectorCount();
    EXPECT_EQ(window.flashValues()->flashMaxSectorCount, sectors);
    EXPECT_EQ(window.flashValues()->flashMaxSectorSize, handset->config().maxSectorSize());
    EXPECT_EQ(handset->counters().sectorsErased, sectors);
    EXPECT_EQ(handset->flash(0x00100000, 16), std::vector<std::uint8_t>(16, 0xFF));
    // One poll per sector: the last one before the done answer reaches 100.
    std::vector<int> progress = window.progress();
    // The list holds a leading 0, one value per poll and a closing 0. Poll i posts (i+1)*100/N, so
    // with N sectors and N polls, index N-1 is where N*100/N first reaches 100.
    ASSERT_EQ(progress.size(), sectors + 2);
    EXPECT_EQ(progress[sectors - 1], 100);
    EXPECT_EQ(window.lastStatus(), "Erase whole flash OK");
    EXPECT_EQ(window.finishedOutcome(), JobOutcome::Completed);
    // This is the job's first start, so every message must carry run number 1.
    for (const RecordedMessage& m : window.messages())
        EXPECT_EQ(m.run, 1u);
    EXPECT_FALSE(handset->sessionOpen());
    EXPECT_FALSE(job.running());
}

TEST_F(DownloadJobRun, UploadReadsTheFlashBeforeTheEraseChangesIt)
{
    // The known bytes must come back in the upload file unchanged, which proves the read happened
    // before the erase turned them to 0xFF.
    const std::vector<std::uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(handset->loadFlash(0x40000, before));
    options.uploadEnabled = 1;
    options.uploadDirectory = folder.str();
    options.uploadFileName = "Upload.bin";
    options.uploadStartAddress = 0x40000;
    options.uploadSize = static_cast<std::uint32_t>(before.size());
    options.eraseWholeFlash = 1;

    EXPECT_EQ(runToEnd(job, &window, options), JobOutcome::Completed);

    EXPECT_EQ(readFileBytes(folder.path() / "Upload.bin"), before);
    EXPECT_EQ(handset->flash(0x40000, before.size()), std::vector<std::uint8_t>(before.size(), 0xFF));
    const Texts statuses = window.statuses();
    const auto uploaded = std::find(statuses.begin(), statuses.end(), "flash data is uploaded successfully");
    const auto erasing = std::find(statuses.begin(), statuses.end(), "Erasing Whole Flash ...");
    // A missing upload text would give end(), which is never less than erasing. The next check
    // covers a missing erase text, since any found iterator is less than end().
    EXPECT_LT(uploaded, erasing);
    EXPECT_NE(erasing, statuses.end());
}

TEST_F(DownloadJobRun, WithoutAWindowAFullJobRunsSilently)
{
    options.eraseObjects = 1;
    options.eraseCustomization = 1;

    // With no window the job still completes. It posts nothing to the unpassed window and sends
    // two area erases, one for objects and one for customization.
    EXPECT_EQ(runToEnd(job, nullptr, options), JobOutcome::Completed);

    EXPECT_EQ(window.messageCount(), 0u);
    EXPECT_EQ(handset->counters().command(CMD_ERASE_AREA), 2u);
}

// The area poll may end with 12 as well as 11; the tool takes both as the end of the erase.
TEST(DownloadJob, AreaErasesEndAlikeWhetherThePollAnswers11Or12)
{
    // Both ways of ending the area poll must give the same run; SCOPED_TRACE labels a failure with
    // the variant's enum number.
    for (const AreaEraseDone done : {AreaEraseDone::Status12, AreaEraseDone::Alternate}) {
        SCOPED_TRACE(static_cast<int>(done));
        BootFolder folder;
        HandsetConfig config = HandsetConfig::defaults();
        config.areaEraseDone = done;
        auto handset = makeStrictHandset(config);
        // Zeros at the first bytes of the objects area and the last 16 bytes of the custom area
        // (0x015FFFF0 to 0x015FFFFF) show each erase reached its area's edge.
        ASSERT_TRUE(handset->loadFlash(0x01E00000, std::vector<std::uint8_t>(16, 0x00)));
        ASSERT_TRUE(handset->loadFlash(0x015FFFF0, std::vector<std::uint8_t>(16, 0x00)));
        RecordingWindow window;
        JobOptions options;
        options.eraseObjects = 1;
        options.eraseCustomization = 1;
        DownloadJob job(std::make_shared<SimulatorBus>(handset), window.flashValues());

        EXPECT_EQ(runToEnd(job, &window, options), JobOutcome::Completed);

        const Texts statuses = window.statuses();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "OBJECTS AREA[01E00000-01FFFFFF] successfully erased"),
                  statuses.end());
        EXPECT_EQ(window.lastStatus(), "CUSTOM AREA[01000000-015FFFFF] successfully erased");
        // The objects area spans 2 MiB and the custom area 6 MiB; 16 and 48 sectors fit 128 KiB
        // per sector in both.
        EXPECT_EQ(handset->counters().sectorsErased, 16u + 48u);
        EXPECT_EQ(handset->flash(0x01E00000, 16), std::vector<std::uint8_t>(16, 0xFF));
        EXPECT_EQ(handset->flash(0x015FFFF0, 16), std::vector<std::uint8_t>(16, 0xFF));
        expectNoViolations(*handset);
    }
}

TEST_F(DownloadJobRun, ASecondStartIsNotAbortedByAnOldRequest)
{
    JobTiming patient = fastTiming();
    patient.abortWait = 60s;
    // The first run ends normally; the long abortWait shows the later requestAbort returns without
    // waiting for an acknowledgement from a worker that is gone.
    ASSERT_EQ(runToEnd(job, &window, options, patient), JobOutcome::Completed);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.requestAbort()) << "the worker has ended: what it reported stands";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s) << "without waiting for an acknowledgement";
    EXPECT_EQ(job.lastOutcome(), JobOutcome::Completed);
    const std::size_t firstRun = window.messageCount();

    EXPECT_EQ(runToEnd(job, &window, options), JobOutcome::Completed);

    EXPECT_EQ(job.runNumber(), 2u);
    EXPECT_EQ(window.finishedCount(), 2);
    const auto messages = window.messages();
    // The second run's messages must be exactly as many as the first's. A leftover abort request
    // would cut the run short and shrink this count.
    ASSERT_EQ(messages.size(), 2 * firstRun);
    for (std::size_t i = firstRun; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].run, 2u);
        EXPECT_EQ(messages[i].text, messages[i - firstRun].text);
    }
}

TEST_F(DownloadJobRun, AbortWhileATransferIsStalled)
{
    HandsetFaults faults;
    // Command 1 is the one sent after the flash information status, so the worker blocks on that
    // transfer.
    faults.stallCommand = 1; // command 1 never gets its answer
    handset->setFaults(faults);
    job.start(&window, options);
    ASSERT_TRUE(window.waitForStatus("getting the information of flash device...", 5s));
    const std::size_t before = window.messageCount();

    const auto asked = std::chrono::steady_clock::now();
    // The blocked worker cannot acknowledge, so requestAbort returns false only after the whole
    // abortWait, as the next check times.
    EXPECT_FALSE(job.requestAbort());

    EXPECT_GE(std::chrono::steady_clock::now() - asked, fastTiming().abortWait);
    EXPECT_FALSE(job.running()); // the closed link broke the transfer and the worker ended
    EXPECT_FALSE(handset->sessionOpen());
    EXPECT_EQ(job.lastOutcome(), JobOutcome::Aborted);
    EXPECT_EQ(window.messageCount(), before); // neither its failure text nor the end arrived
    EXPECT_FALSE(window.finished());
}

// The poll answers STATUS_OK for ever, so only the abort can end the erase loop, and the worker
// sees it there and acknowledges.
TEST_F(DownloadJobRun, AbortInsideTheErasePollIsAcknowledged)
{
    auto scripted = std::make_shared<ScriptedHandset>();
    scripted->setFlashInfo(typicalFlashInfo());
    scripted->setCommandDefault(CMD_ERASE_ALL_POLL, STATUS_OK); // erasing for ever
    DownloadJob erasing(scripted, window.flashValues());
    erasing.setTiming(fastTiming());
    options.eraseWholeFlash = 1;
    erasing.start(&window, options);
    ASSERT_TRUE(window.waitForStatus("Erasing Whole Flash ...", 5s));

    EXPECT_TRUE(erasing.requestAbort());

    ASSERT_TRUE(window.waitFinished(5s));
    EXPECT_EQ(erasing.lastOutcome(), JobOutcome::Aborted);
    const auto messages = window.messages();
    ASSERT_GE(messages.size(), 3u);
    // Even when aborted, the erase posts its closing progress of 0 just before the job's final two
    // messages.
    EXPECT_EQ(messages[messages.size() - 3].kind, REPORT_PROGRESS);
    EXPECT_EQ(messages[messages.size() - 3].value, 0);
    EXPECT_EQ(window.lastStatus(), "Process is aborted by user");
}

TEST_F(DownloadJobRun, AbortBetweenStepsEndsWithoutAWord)
{
    auto scripted = std::make_shared<ScriptedHandset>();
    scripted->setFlashInfo(typicalFlashInfo());
    // Stalling writes holds the bootstrap inside its first transfer, so the abort request arrives
    // before any step after the boot.
    scripted->bus().stallWrites(true); // the bootstrap hangs until released
    DownloadJob booting(scripted, window.flashValues());
    JobTiming timing = fastTiming();
    // The long abortWait means a quick pass here can only come from the worker's acknowledgement,
    // not from the wait running out.
    timing.abortWait = 10s; // ends as soon as the worker acknowledges
    booting.setTiming(timing);
    booting.start(&window, options);
    ASSERT_TRUE(scripted->bus().waitForStalledCall(5s));

    // The request is made before the boot can finish; the check after the boot sees it.
    std::thread release([&] {
        // requestAbort blocks until acknowledged, so the release must come from another thread;
        // the 100 ms delay makes sure the request is already pending when the boot finishes.
        std::this_thread::sleep_for(100ms);
        scripted->bus().stallWrites(false);
    });
    EXPECT_TRUE(booting.requestAbort());
    release.join();

    ASSERT_TRUE(window.waitFinished(5s));
    EXPECT_EQ(window.statuses(), kBootTexts);
    // No command reached the handset, which shows the abort check after the boot ran before flash
    // information was asked.
    EXPECT_TRUE(scripted->commands().empty());
    EXPECT_EQ(window.finishedOutcome(), JobOutcome::Aborted);
}

// A driver that does not let go when the link is closed: its control calls wait for the
// test to open the gate.
class Gate {
public:
    // The gate opens once and stays open; every caller held in pass and every later caller goes
    // through.
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts the caller before blocking and wakes waitForCaller, so the test knows a worker is
    // held inside a control call.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns true once any caller has reached pass, even if the gate has since opened; false
    // after the timeout.
    bool waitForCaller(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Wraps another bus and holds only control calls at the gate. Writes, reads and close go straight
// through, so closing the link does not free a held control call.
class GatedBus : public UsbBus {
public:
    GatedBus(std::shared_ptr<UsbBus> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate))
    {
    }
    std::vector<std::string> listInterfaces() override { return inner_->listInterfaces(); }
    std::shared_ptr<UsbChannel> open(const std::string& path) override
    {
        auto channel = inner_->open(path);
        // A failed inner open stays a null result instead of a wrapper around nothing.
        return channel ? std::make_shared<Channel>(std::move(channel), gate_) : nullptr;
    }

private:
    class Channel : public UsbChannel {
    public:
        Channel(std::shared_ptr<UsbChannel> inner, std::shared_ptr<Gate> gate)
            : inner_(std::move(inner)), gate_(std::move(gate))
        {
        }
        bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
        {
            gate_->pass();
            return inner_->control(request, status);
        }
        bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
        {
            return inner_->write(bytes, written);
        }
        bool read(std::span<std::uint8_t> buffer, std::size_t& got) override { return inner_->read(buffer, got); }
        void close() override { inner_->close(); }

    private:
        std::shared_ptr<UsbChannel> inner_;
        std::shared_ptr<Gate> gate_;
    };

    std::shared_ptr<UsbBus> inner_;
    std::shared_ptr<Gate> gate_;
};

TEST_F(DownloadJobRun, AWorkerThatDoesNotEndIsLeftBehindAndNeverHeardFrom)
{
    auto gate = std::make_shared<Gate>();
    auto stuckWindow = std::make_unique<RecordingWindow>();
    DownloadJob stuck(std::make_shared<GatedBus>(std::make_shared<SimulatorBus>(handset), gate),
                      stuckWindow->flashValues());
    JobTiming timing = fastTiming();
    // A short stopWait lets stop give up on the held worker quickly instead of waiting for it.
    timing.stopWait = 100ms;
    stuck.setTiming(timing);
    stuck.start(stuckWindow.get(), options);
    ASSERT_TRUE(gate->waitForCaller(5s));

    stuck.stop();

    EXPECT_TRUE(stuck.running()); // given up on, not killed
    EXPECT_EQ(stuck.lastOutcome(), JobOutcome::Aborted);
    // The held control call is inside the bootstrap, so only the bootstrap's status was posted.
    EXPECT_EQ(stuckWindow->statuses(), Texts{"Downloading Bootstrap..."});
    // Destroying the window before the gate opens means any later post by the released worker
    // would touch freed memory, which a sanitizer run would report.
    stuckWindow.reset(); // the worker must not touch the window any more
    gate->open();
    // Once released, the worker ends by itself and its outcome stays Aborted.
    EXPECT_TRUE(stuck.waitFinished(5s));
    EXPECT_FALSE(stuck.running());
    EXPECT_EQ(stuck.lastOutcome(), JobOutcome::Aborted);
}

} // namespace
} // namespace quor::test
