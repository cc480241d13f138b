// The check of a job's files made while the handset boots: the job changes nothing before the
// verdict, ends there on a refusal, answers an abort while it waits, and jobs that flash the
// same files share one check.

#include "FullJob.h"
#include "engine/CheckSharing.h"
#include "engine/DownloadJob.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// Everything a job could have changed on the handset, or asked of it after the flash
// information.
struct Changes {
    std::uint64_t flashManagement = 0;
    std::uint64_t uploadReads = 0;
    std::uint64_t erases = 0;
    std::uint64_t dataPackets = 0;
    std::uint64_t parameters = 0;
    std::uint64_t nandImages = 0;

    bool operator==(const Changes&) const = default;
};

Changes changesOf(const HandsetModel& handset)
{
    const HandsetCounters counters = handset.counters();
    return {counters.command(CMD_FMS_INIT),
            counters.command(CMD_FLASH_READ),
            counters.command(CMD_ERASE_ALL) + counters.command(CMD_ERASE_AREA),
            counters.command(CMD_FLASH_DATA),
            counters.parametersStored,
            counters.nandImages};
}

// A check held until the test lets it go (at the latest when the test ends); it then makes
// the real verdict.
class HeldCheck {
public:
    ~HeldCheck() { release(); }

    PendingCheck::CheckFunction function()
    {
        // The check's thread may outlive this object (an aborted job does not wait for its
        // verdict): it holds the release's state itself.
        return [released = released_](const JobOptions& options) {
            released.wait();
            return checkJob(options);
        };
    }
    void release()
    {
        if (!releasedOnce_.exchange(true))
            release_.set_value();
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic<bool> releasedOnce_{false};
};

// Until the worker has described the handset to the window; false when the job ended first.
bool waitDescribed(const RecordingWindow& window)
{
    while (window.infoTexts(REPORT_FLASH_INFO).empty() && !window.finished())
        std::this_thread::sleep_for(1ms);
    return !window.finished();
}

class CheckWhileBooting : public ::testing::Test {
protected:
    CheckWhileBooting() { job.setTiming(fastTiming()); }
    void TearDown() override { expectNoViolations(*handset); }

    JobOptions withCheck(JobOptions options, PendingCheck::CheckFunction check = checkJob)
    {
        options.pendingCheck = PendingCheck::start(options, std::move(check));
        return options;
    }

    FullJobFolder folder;
    std::shared_ptr<HandsetModel> handset = makeStrictHandset();
    RecordingWindow window;
    DownloadJob job{std::make_shared<SimulatorBus>(handset), window.flashValues()};
};

TEST_F(CheckWhileBooting, ARefusalEndsTheJobBeforeAnythingChanges)
{
    const HandsetState before = stateOf(*handset);
    JobOptions options = folder.options(EraseKind::WholeFlash);
    options.binFiles.push_back("missing.wpb");

    EXPECT_EQ(runToEnd(job, &window, withCheck(options)), JobOutcome::Failed);

    EXPECT_EQ(changesOf(*handset), Changes{});
    EXPECT_EQ(stateOf(*handset), before);
    EXPECT_FALSE(std::filesystem::exists(folder.folder().path() / FullJobFolder::kUploadName));
    EXPECT_EQ(window.infoTexts(REPORT_FLASH_INFO).size(), 1u) << "booted and described";
}

// Nothing is on the wire while the job waits, so the inactivity timeout has nothing to count.
TEST_F(CheckWhileBooting, AnAbortWhileTheVerdictIsAwaitedEndsTheJobUnchanged)
{
    HeldCheck check;
    JobOptions options = folder.options(EraseKind::WholeFlash);
    options.inactivityTimeout = 1s;
    job.start(&window, withCheck(options, check.function()));
    ASSERT_TRUE(waitDescribed(window));

    EXPECT_TRUE(job.requestAbort());
    ASSERT_TRUE(window.waitFinished(10s));
    check.release();

    EXPECT_EQ(window.finishedOutcome(), JobOutcome::Aborted);
    EXPECT_EQ(changesOf(*handset), Changes{});
    EXPECT_FALSE(job.linkTimedOut());
}

// The upload must read the flash as it was and the erase come after it; both wait for the
// verdict. The check takes its time once the handset is described, so a job that went on
// without the verdict would have asked for the upload meanwhile.
TEST_F(CheckWhileBooting, TheUploadAndTheEraseWaitForTheVerdict)
{
    const std::vector<std::uint8_t> before(0x9000, 0x5A);
    ASSERT_TRUE(handset->loadFlash(0x1000, before));
    std::atomic<bool> describedBeforeVerdict{false};
    Changes atVerdict;
    atVerdict.flashManagement = 1; // until the check looked
    const auto check = [&](const JobOptions& checked) {
        JobCheck verdict = checkJob(checked);
        describedBeforeVerdict = waitDescribed(window);
        std::this_thread::sleep_for(50ms);
        atVerdict = changesOf(*handset);
        return verdict;
    };

    EXPECT_EQ(runToEnd(job, &window, withCheck(folder.options(EraseKind::WholeFlash), check)), JobOutcome::Completed);

    EXPECT_TRUE(describedBeforeVerdict);
    EXPECT_EQ(atVerdict, Changes{});
    EXPECT_EQ(readFileBytes(folder.folder().path() / FullJobFolder::kUploadName), before);
    EXPECT_EQ(window.lastStatus(), FullJobFolder::kLastText);
}

// A station's handsets, each with its own job, take their checks from one sharing: the same
// files are read once, and a file touched between two jobs is read again.
TEST(CheckSharingTest, JobsOfTheSameFilesShareOneCheck)
{
    FullJobFolder folder;
    const JobOptions options = folder.options(EraseKind::Areas);
    std::atomic<int> checks{0};
    CheckSharing sharing([&checks](const JobOptions& checked) {
        ++checks;
        return checkJob(checked);
    });

    struct Slot {
        std::shared_ptr<HandsetModel> handset = makeStrictHandset();
        RecordingWindow window;
        DownloadJob job{std::make_shared<SimulatorBus>(handset), window.flashValues()};
    };
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < 3; ++i) {
        slots.push_back(std::make_unique<Slot>());
        JobOptions job = options;
        job.pendingCheck = sharing.checkFor(options);
        slots.back()->job.setTiming(fastTiming());
        slots.back()->job.start(&slots.back()->window, job);
    }
    for (const auto& slot : slots) {
        ASSERT_TRUE(slot->window.waitFinished(60s));
        EXPECT_EQ(slot->window.finishedOutcome(), JobOutcome::Completed) << slot->window.lastStatus();
        EXPECT_EQ(stateOf(*slot->handset), stateOf(*slots.front()->handset));
        expectNoViolations(*slot->handset);
    }
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(sharing.checkFor(options), sharing.checkFor(options));
    EXPECT_EQ(checks, 1);

    const auto image = folder.folder().path() / "flash.wpb";
    std::filesystem::last_write_time(image, std::filesystem::last_write_time(image) - 1h);
    const auto afterTouch = sharing.checkFor(options);
    EXPECT_TRUE(afterTouch->verdict().passed());
    EXPECT_EQ(checks, 2);

    std::filesystem::remove(image);
    EXPECT_FALSE(sharing.checkFor(options)->verdict().passed());
    EXPECT_EQ(checks, 3);
}

} // namespace
} // namespace quor::test
