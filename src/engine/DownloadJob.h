#pragma once
// The job controller the window owns: starts each run on the options it is given, runs the
// worker, and carries the abort handshake. The worker itself works on a JobRun.

#include "job/JobRun.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quor {

class DownloadJob {
public:
    DownloadJob(std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash);
    virtual ~DownloadJob(); // stop()

    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // Starts a worker on a new run of these options, with its own link, abort events and run
    // number. A worker of an earlier run that still runs is stopped first.
    void start(JobWindow* window, JobOptions options);
    // Stops the run: the link is closed, a waiting synchronous report is released and the
    // window gets no further report. Waits up to timing().stopWait for the worker; one that
    // has not ended by then is left to finish on its own (it never reaches the window again).
    void stop();
    // Asks the worker to abort and waits up to timing().abortWait for it to see the request.
    // True when it did, or when the worker has ended (what it reported stands); otherwise the
    // run is stopped and the result is false.
    bool requestAbort();

    void setTiming(JobTiming timing) { timing_ = timing; }
    // Where the links of later runs write their debug trace (standard error until set), with
    // repeated lines coalesced. A stopped worker may still call it after the job is gone, so it
    // must own what it uses.
    void setDebugSink(DebugSink sink) { debugSink_ = std::move(sink); }
    // Where later runs hand their records (none by default), and what the front-end knows of
    // them: the station, the tool, the handset's name.
    void setRecordSink(std::shared_ptr<RecordSink> sink) { recordSink_ = std::move(sink); }
    void setStationFacts(StationFacts facts) { stationFacts_ = std::move(facts); }
    // What the last run was started with (empty before the first Start).
    const JobOptions& options() const { return options_; }
    // How the last run ended (NotRun before the first Start); for front-ends' exit status.
    JobOutcome lastOutcome() const;
    // The failures the last run went on after (its WM_JOB_FINISHED carries them too).
    std::vector<std::string> lastWarnings() const;
    // The last run's record as it stands (each file's result), whether a sink keeps it or not.
    JobRecord lastRecord() const;
    // The number of the latest run (0 before the first Start): reports of older runs carry a
    // smaller number and are to be dropped.
    std::uint64_t runNumber() const { return runCount_; }
    // Whether a worker is still busy with the latest run (also one that stop() gave up on).
    bool running() const;
    // Waits until the latest run's worker is done; true when it is (or there is none).
    bool waitFinished(std::chrono::milliseconds timeout) const;
    // What the latest run's link knows beyond its status texts, for the front-ends to explain
    // them: why the handset did not open (kind None when it did, or before the first Start),
    // and whether the inactivity timeout gave the handset up.
    OpenFailure lastOpenFailure() const;
    bool linkTimedOut() const;

private:
    std::shared_ptr<UsbBus> bus_;
    std::shared_ptr<FlashValues> flash_;
    JobTiming timing_;
    DebugSink debugSink_ = writeDebugToStderr;
    std::shared_ptr<RecordSink> recordSink_;
    StationFacts stationFacts_;
    JobOptions options_;
    std::shared_ptr<JobRun> run_;
    std::thread thread_;
    bool hasWorker_ = false; // a worker was started for run_
    std::uint64_t runCount_ = 0;
};

// The worker's routine: the plan of the run's options, step by step. Always returns 0.
int runJob(JobRun& job);

} // namespace quor
