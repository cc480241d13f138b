#pragma once
// Runs one job the way the desktop window does, from the main thread: starts it, handles the
// worker's messages in order (storing the flash information before the worker goes on),
// turns Ctrl-C (or SIGTERM, SIGHUP) into the abort handshake and a second one into a stop.
// Messages are taken in bounded batches with a look at the signals between them, so a job
// that reports without pause never keeps Ctrl-C waiting.

#include "cli/CliJobWindow.h"
#include "cli/InterruptSignal.h"
#include "cli/ReportPrinter.h"
#include "engine/FlashInfoStore.h"
#include "job/FlashValues.h"
#include "job/JobOptions.h"
#include "job/JobWindow.h"
#include "link/UsbBus.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quor {

class DownloadJob;
class DownloadSettings;

class JobDriver {
  public:
    JobDriver(ReportPrinter& printer, InterruptSignal& interrupt);

    // Runs the job of these settings on the bus to its end; how it ended.
    JobOutcome run(const DownloadSettings& settings, std::shared_ptr<UsbBus> bus, JobKind kind = JobKind::Download);

    const FlashInfoStore& flashInfo() const { return flashInfo_; }
    // The failures the job went on after, in the order they happened.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Whether the link's inactivity timeout gave the handset up during the job.
    bool linkTimedOut() const { return linkTimedOut_; }
    // A stopped worker that did not end in time is left to end on its own; the program
    // must then end without waiting for it.
    bool workerLeftRunning() const { return workerLeftRunning_; }

    // How many messages are handled between two looks at the signals.
    static constexpr std::size_t kBatch = 64;

  private:
    // False once the job's end has been seen.
    bool handle(JobMessage& message, std::uint64_t runNumber, JobOutcome& outcome);
    void handleReport(JobMessage& message);
    // Why the handset did not open, and what to do, once, after the status that says so.
    void explainOpenFailure();

    ReportPrinter& printer_;
    InterruptSignal& interrupt_;
    const DownloadSettings* settings_ = nullptr;
    const DownloadJob* job_ = nullptr; // while run() runs
    bool openFailureExplained_ = false;
    bool linkTimedOut_ = false;
    FlashInfoStore flashInfo_;
    std::shared_ptr<FlashValues> flashValues_ = std::make_shared<FlashValues>();
    std::vector<std::string> warnings_;
    bool workerLeftRunning_ = false;
    // The request (abort or stop) that ended in a stop, 0 while none did. Trace lines queued
    // after its mark belong to a run that was being stopped: the stopped run's reports no
    // longer reach the window, and its trace does not either.
    int stoppingRequest_ = 0;
    bool dropTrace_ = false;
};

// The exit status for how a job ended: 0 completed, 1 failed, 3 aborted.
int exitStatusFor(JobOutcome outcome);

} // namespace quor
