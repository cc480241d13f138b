#pragma once
// Runs one job the way the desktop window does, from the main thread: starts it, handles the
// worker's messages in order (storing the flash information before the worker goes on),
// turns Ctrl-C (or SIGTERM, SIGHUP) into the abort handshake and a second one into a stop.

#include "cli/CliJobWindow.h"
#include "cli/InterruptSignal.h"
#include "cli/ReportPrinter.h"
#include "engine/FlashInfoStore.h"
#include "job/FlashValues.h"
#include "job/JobWindow.h"
#include "link/UsbBus.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace quor {

class DownloadSettings;

class JobDriver {
  public:
    JobDriver(ReportPrinter& printer, InterruptSignal& interrupt);

    // Runs the job of these settings on the bus to its end; how it ended.
    JobOutcome run(const DownloadSettings& settings, std::shared_ptr<UsbBus> bus);

    const FlashInfoStore& flashInfo() const { return flashInfo_; }
    // A stopped worker that did not end in time is left to end on its own; the program
    // must then end without waiting for it.
    bool workerLeftRunning() const { return workerLeftRunning_; }

  private:
    // False once the job's end has been seen.
    bool handle(CliJobWindow::Delivered& delivered, std::uint64_t runNumber, JobOutcome& outcome);
    void handleReport(JobMessage& message);

    ReportPrinter& printer_;
    InterruptSignal& interrupt_;
    const DownloadSettings* settings_ = nullptr;
    FlashInfoStore flashInfo_;
    std::shared_ptr<FlashValues> flashValues_ = std::make_shared<FlashValues>();
    bool workerLeftRunning_ = false;
    // Trace lines delivered from here on belong to a run that was being stopped: the stopped
    // run's reports no longer reach the window, and its trace does not either.
    std::uint64_t stopSequence_ = std::numeric_limits<std::uint64_t>::max();
};

// The exit status for how a job ended: 0 completed, 1 failed, 3 aborted.
int exitStatusFor(JobOutcome outcome);

} // namespace quor
