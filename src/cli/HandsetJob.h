#pragma once
// One job on one handset as quordl's main thread drives it, the way the desktop window does:
// starts it, handles the worker's messages in order (storing the flash information before
// the worker goes on) and turns the operator's requests into the abort handshake and a stop.
// Several of them run at once under one JobDriver; none shares anything with another but
// the output streams.

#include "cli/CliJobWindow.h"
#include "cli/ReportPrinter.h"
#include "engine/FlashInfoStore.h"
#include "job/FlashValues.h"
#include "job/JobOptions.h"
#include "job/JobRecordBook.h"
#include "job/JobWindow.h"
#include "job/RecordSink.h"
#include "link/UsbBus.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quor {

class DownloadJob;

class HandsetJob {
public:
    HandsetJob(ReportPrinter& printer, JobOptions options, std::shared_ptr<UsbBus> bus);
    ~HandsetJob();
    HandsetJob(const HandsetJob&) = delete;
    HandsetJob& operator=(const HandsetJob&) = delete;

    // Before start(): where the job's record goes.
    void keepRecords(std::shared_ptr<RecordSink> sink, StationFacts facts);
    void start();
    // Readable while messages wait.
    int wakeFd() const { return window_->wakeFd(); }
    bool hasWaitingMessages() const { return !window_->empty(); }
    // Handles up to kBatch waiting messages and settles a request whose answer came; notes
    // the end of the job once its last word is handled.
    void pump();
    bool ended() const { return ended_; }

    // The operator asked to end (Ctrl-C, SIGTERM, SIGHUP). The first request starts the abort
    // handshake, answered in the background while the messages keep flowing; a later one stops
    // the job once the first has been answered.
    void interrupt();

    ReportPrinter& printer() { return printer_; }
    const ReportPrinter& printer() const { return printer_; }
    const JobOptions& options() const { return options_; }
    JobOutcome outcome() const { return outcome_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Each file of the job, in sending order, with what became of it (once ended).
    const std::vector<RecordedFile>& files() const { return files_; }
    const FlashInfoStore& flashInfo() const { return flashInfo_; }
    // Whether the link's inactivity timeout gave the handset up during the job.
    bool linkTimedOut() const { return linkTimedOut_; }
    // A stopped worker that did not end in time is left to end on its own; the program
    // must then end without waiting for it.
    bool workerLeftRunning() const { return workerLeftRunning_; }
    // From the start to the end of the job (or to now while it runs).
    std::chrono::steady_clock::duration elapsed() const;

    // How many messages are handled between two looks at the signals.
    static constexpr std::size_t kBatch = 64;

private:
    // False once the job's end has been seen.
    bool handle(JobMessage& message);
    void handleReport(JobMessage& message);
    // Why the handset did not open, and what to do, once, after the status that says so.
    void explainOpenFailure();
    void takeCheckProofs();
    void settleRequests();
    void markStopped(int request);
    void end();

    ReportPrinter& printer_;
    JobOptions options_;
    std::shared_ptr<CliJobWindow> window_; // outlives the job, whose destructor detaches it
    std::shared_ptr<FlashValues> flashValues_ = std::make_shared<FlashValues>();
    std::unique_ptr<DownloadJob> job_;
    std::uint64_t runNumber_ = 0;
    std::chrono::steady_clock::time_point startedAt_{};
    std::chrono::steady_clock::time_point endedAt_{};

    bool ended_ = false;
    bool sawFinished_ = false;
    JobOutcome outcome_ = JobOutcome::Running;
    bool openFailureExplained_ = false;
    bool linkTimedOut_ = false;
    bool workerLeftRunning_ = false;
    FlashInfoStore flashInfo_;
    std::vector<std::string> warnings_;
    std::vector<RecordedFile> files_;

    int requests_ = 0;
    std::thread abortHandshake_;
    std::atomic<bool> handshakeDone_{false};
    bool abortAcknowledged_ = false;
    bool stopWanted_ = false;
    bool stopped_ = false;
    // The request (abort or stop) that ended in a stop, 0 while none did, and the last request
    // mark met among the messages. Trace lines queued after the stopping request's mark belong
    // to a run that was being stopped: its reports no longer reach the window, its trace does
    // not either.
    int stoppingRequest_ = 0;
    int lastMarkSeen_ = 0;
};

// The exit status for how a job ended: 0 completed, 1 failed, 3 aborted.
int exitStatusFor(JobOutcome outcome);

} // namespace quor
