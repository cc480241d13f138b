#pragma once
// One run of a job: the option snapshot, the link, the abort handshake and the reporting
// channel that the worker and every step use. A new run is made at each Start; the worker
// shares ownership of it, so a window that gave up on a worker never frees what that worker
// still touches, and a stopped run's late reports go nowhere.

#include "job/FlashGeometry.h"
#include "job/FlashValues.h"
#include "job/JobOptions.h"
#include "job/JobRecordBook.h"
#include "job/JobWindow.h"
#include "job/ManualResetEvent.h"
#include "job/RecordSink.h"
#include "job/TraceCoalescer.h"
#include "link/TargetLink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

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
    JobRun(JobOptions options, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash, JobWindow* window,
           JobTiming timing = {}, std::uint64_t runNumber = 1);

    const JobOptions options;
    // The proofs the downloads send the images by: the options', or the pending check's once
    // it passed. Worker side.
    const std::vector<ImageProof>& provenImages() const { return provenImages_; }
    void setProvenImages(std::vector<ImageProof> proofs) { provenImages_ = std::move(proofs); }

    TargetLink& link() { return link_; }
    FlashValues& flash() { return *flash_; }
    // This handset's flash regions, set by the flash information step; worker side only.
    const FlashGeometry& flashGeometry() const { return geometry_; }
    void setFlashGeometry(FlashGeometry geometry) { geometry_ = std::move(geometry); }
    // What a flash write must fit into (flashWriteBound of this job's values).
    std::uint64_t flashWriteBound() const;
    const JobTiming& timing() const { return timing_; }
    std::uint64_t runNumber() const { return runNumber_; }
    // Where the link's debug trace goes (standard error until set), coalesced: a line that
    // repeats within a second is counted, not written again. Set it before the worker starts.
    void setDebugSink(DebugSink sink);
    // Where the run hands its record (nowhere when null), and what only the front-end knows
    // of it. Set before the worker starts.
    void setRecordSink(std::shared_ptr<RecordSink> sink, StationFacts facts);
    const std::shared_ptr<RecordSink>& recordSink() const { return recordSink_; }
    const StationFacts& stationFacts() const { return stationFacts_; }
    // The run's record as the steps learn it; worker side (its counters from any thread).
    JobRecordBook& record() { return record_; }

    // Worker side. Reports go nowhere (false, nothing copied) without an existing window, and
    // never after markStopped.
    bool checkAbort();
    bool postProgress(int percent);
    bool postStatus(const std::string& text);
    void sendInfoText(int kind, const std::string& text); // returns once handled (or stopped)
    bool postVerdict(FileVerdict verdict);
    // The job's end; carries the warnings.
    void sendFinished();
    // A failure the job goes on after (a refused erase, a refused finalize command, ...):
    // kept for the end of the job, where it tells the operator that the job that "completed"
    // had something refused on the way. Posts nothing itself.
    void addWarning(const std::string& text);
    std::vector<std::string> warnings() const;
    bool windowExists() const;
    // Where the job opens the listed file `name` (see quor::pathInWorkingDir).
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
    bool deliverAndWait(JobMessage message);

    std::shared_ptr<UsbBus> bus_;
    std::shared_ptr<FlashValues> flash_;
    std::vector<ImageProof> provenImages_;
    FlashGeometry geometry_;
    TraceCoalescer traces_; // the link writes through it, so it outlives the link
    TargetLink link_;
    JobTiming timing_;
    std::uint64_t runNumber_;
    std::shared_ptr<RecordSink> recordSink_;
    StationFacts stationFacts_;
    JobRecordBook record_;

    mutable std::mutex mutex_; // guards window_, stopped_, outcome_, warnings_ and pendingReply_
    JobWindow* window_;
    bool stopped_ = false;
    std::shared_ptr<ReplyWait> pendingReply_; // the synchronous report the worker waits on
    JobOutcome outcome_ = JobOutcome::Running;
    std::vector<std::string> warnings_;

    ManualResetEvent abortRequested_;
    ManualResetEvent abortAcknowledged_;
    ManualResetEvent finished_;
};

} // namespace quor
