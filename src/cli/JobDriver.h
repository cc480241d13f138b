#pragma once
// quordl's main loop over the jobs it runs: one for a single handset, one per handset for a
// station. It waits for the jobs' messages and for Ctrl-C (or SIGTERM, SIGHUP) at once,
// handles each job's messages in bounded batches with a look at the signals between them (a
// job that reports without pause never keeps Ctrl-C waiting), and passes every signal to
// every running job: the first asks each to abort, a second stops them.

#include "cli/HandsetJob.h"
#include "job/InterruptSignal.h"
#include "job/JobRecordBook.h"
#include "job/RecordSink.h"

#include <functional>
#include <memory>
#include <vector>

namespace quor {

class JobDriver {
public:
    explicit JobDriver(InterruptSignal& interrupt);

    // Starts a job of these options on the bus; it is driven from the next turn of run() on.
    // The printer must outlive the driver.
    HandsetJob& start(ReportPrinter& printer, const JobOptions& options, std::shared_ptr<UsbBus> bus);

    // Every job started from here on hands its record to `sink`.
    void keepRecords(std::shared_ptr<RecordSink> sink, StationFacts facts);

    // Called once for each job, right after its end has been handled.
    void onJobEnded(std::function<void(HandsetJob&)> callback) { onJobEnded_ = std::move(callback); }
    // A station runs for as long as handsets come: each job is let go once its end has been
    // handled (a worker left running after a stop is kept, so that nothing it uses goes),
    // and jobs() holds only those still running.
    void forgetEndedJobs() { forgetEnded_ = true; }
    // A station's look for new handsets: called when `fd` is readable (if not -1) and at least
    // every `interval`, until a signal came. It may start jobs. run() goes on while it returns
    // true, even with no job running.
    void watchArrivals(int fd, std::chrono::milliseconds interval, std::function<bool()> look);

    // Drives the jobs until each has ended (and, with a watch, until it wants no more).
    void run();

    bool interrupted() const { return interrupted_; }
    const std::vector<std::unique_ptr<HandsetJob>>& jobs() const { return jobs_; }
    // Whether a stopped worker was left to end on its own.
    bool workerLeftRunning() const;

private:
    bool allEnded() const;
    void forgetEnded();

    InterruptSignal& interrupt_;
    std::vector<std::unique_ptr<HandsetJob>> jobs_;
    std::vector<bool> reported_; // onJobEnded called, by job index
    std::function<void(HandsetJob&)> onJobEnded_;
    std::shared_ptr<RecordSink> recordSink_;
    StationFacts stationFacts_;
    bool forgetEnded_ = false;
    int arrivalsFd_ = -1;
    std::chrono::milliseconds arrivalsInterval_{0};
    std::function<bool()> lookForArrivals_;
    bool interrupted_ = false;
};

} // namespace quor
