#pragma once
// One run of a job: the option snapshot, the link, the abort handshake and the reporting
// channel that the worker and every step use. A new run is made at each Start; the worker
// shares ownership of it, so a window that gave up on a worker never frees what that worker
// still touches, and a stopped run's late reports go nowhere.

#include "job/FlashValues.h"
#include "job/JobOptions.h"
#include "job/JobWindow.h"
#include "job/ManualResetEvent.h"
#include "link/TargetLink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quor {

// Raised by a step that finds an abort request; caught only at the top of the worker.
class abort_exception : public std::logic_error {
public:
    abort_exception() : std::logic_error("") {}
};

struct JobTiming {
    std::chrono::milliseconds bootstrapPause{500};
    std::chrono::milliseconds downloaderPause{800};
    std::chrono::milliseconds abortWait{5000};
    std::chrono::milliseconds stopWait{5000};
};

class JobRun {
public:
    JobRun(JobOptions options, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash,
           JobWindow* window, JobTiming timing = {}, std::uint64_t runNumber = 1);

    const JobOptions options;

    TargetLink& link() { return link_; }
    FlashValues& flash() { return *flash_; }
    const JobTiming& timing() const { return timing_; }
    std::uint64_t runNumber() const { return runNumber_; }

    // Worker side. Reports go nowhere (false, nothing copied) without an existing window, and
    // never after markStopped.
    bool checkAbort();
    bool postProgress(int percent);
    bool postStatus(const std::string& text);
    void sendInfoText(int kind, const std::string& text); // returns once handled (or stopped)
    void sendFinished();
    bool windowExists() const;
    // workingDir joined with a listed file name.
    std::string pathInWorkingDir(const std::string& name) const;
    // A run stopped while it was still running ended as Aborted, whatever the worker records
    // afterwards.
    void setOutcome(JobOutcome outcome);
    JobOutcome outcome() const;

    // Window side.
    void signalAbortRequest();
    bool waitAbortAcknowledged(std::chrono::milliseconds timeout);
    void resetAbortAcknowledged();
    // Detaches the window, releases a waiting synchronous report, makes checkAbort report an
    // abort and closes the link. After it returns the run never calls the window again.
    void markStopped();
    bool stopped() const;
    // Set by the thread that ran runJob once it is done with the run.
    ManualResetEvent& finishedEvent() { return finished_; }

private:
    struct ReplyWait;
    bool attachedLocked() const;
    bool deliverAndWait(int message, int kind, int value, const std::string& text);

    std::shared_ptr<UsbBus> bus_;
    std::shared_ptr<FlashValues> flash_;
    TargetLink link_;
    JobTiming timing_;
    std::uint64_t runNumber_;

    mutable std::mutex mutex_; // guards window_, stopped_, outcome_ and pendingReply_
    JobWindow* window_;
    bool stopped_ = false;
    std::shared_ptr<ReplyWait> pendingReply_; // the synchronous report the worker waits on
    JobOutcome outcome_ = JobOutcome::Running;

    ManualResetEvent abortRequested_;
    ManualResetEvent abortAcknowledged_;
    ManualResetEvent finished_;
};

} // namespace quor
