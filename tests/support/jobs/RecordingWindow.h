#pragma once
// A JobWindow for tests: records every message in the order it arrives, from any thread, and
// handles the flash information text as the desktop window does (storeFlashInfo into its own
// store and into the flash values the job reads). Sent reports are answered at once unless
// the test holds them.
//
//   RecordingWindow window;                          // exists, answers sent reports
//   auto run = makeJobRun(options, bus, &window);     // the run reads window.flashValues()
//   runJobHere(*run);
//   EXPECT_EQ(window.lastStatus(), "getting the information of flash device...");
//   EXPECT_TRUE(window.finished());

#include "engine/FlashInfoStore.h"
#include "job/FlashValues.h"
#include "job/JobWindow.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor::test {

// One message as the window received it.
struct RecordedMessage {
    int message = 0; // WM_JOB_REPORT or WM_JOB_FINISHED
    int kind = 0;
    int value = 0;
    std::string text;
    std::uint64_t run = 0;
    bool sent = false;                        // delivered synchronously (the sender waited)
    std::chrono::steady_clock::time_point at; // when it arrived
    std::optional<FileVerdict> verdict{};     // REPORT_VERIFY
};

class RecordingWindow : public JobWindow {
public:
    explicit RecordingWindow(std::shared_ptr<FlashValues> flash = std::make_shared<FlashValues>());
    ~RecordingWindow() override;

    // JobWindow
    bool exists() const override;
    bool deliver(JobMessage message) override;

    // --- Behaviour --------------------------------------------------------------------------
    void setExists(bool exists);
    // While on, sent reports are kept unanswered, so their sender waits, until released (or
    // until the sending run is stopped). Switching it off releases them.
    void holdSentReports(bool on);
    void releaseHeldReports();
    // Waits until a sent report is being held; false on timeout.
    bool waitForHeldReport(std::chrono::milliseconds timeout) const;

    // Called on the sender's thread for every message once it is recorded, with the window's
    // lock released but the sending run's lock held: it may signal events or throw, but must
    // not call the run or wait for the test thread.
    void setObserver(std::function<void(const RecordedMessage&)> observer);

    // The flash values the kind-2 text updates: hand these to the job.
    std::shared_ptr<FlashValues> flashValues() const { return flash_; }
    std::string flashInfoValue(const std::string& key) const;

    // --- What arrived -----------------------------------------------------------------------
    std::vector<RecordedMessage> messages() const;
    std::size_t messageCount() const;
    std::vector<std::string> statuses() const;
    std::vector<int> progress() const;
    std::vector<FileVerdict> verdicts() const;
    std::string lastStatus() const; // empty when none
    std::vector<std::string> infoTexts(int kind) const;
    bool finished() const; // WM_JOB_FINISHED arrived
    int finishedCount() const;
    JobOutcome finishedOutcome() const; // NotRun until WM_JOB_FINISHED arrived
    // Waits for WM_JOB_FINISHED; false on timeout.
    bool waitFinished(std::chrono::milliseconds timeout) const;
    // Waits until this status text arrived; false on timeout.
    bool waitForStatus(const std::string& text, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` messages arrived; false on timeout.
    bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<FlashValues> flash_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool exists_ = true;
    bool holding_ = false;
    std::vector<ReplyToken> held_;
    std::vector<RecordedMessage> messages_;
    std::function<void(const RecordedMessage&)> observer_;
    FlashInfoStore store_;
};

} // namespace quor::test
