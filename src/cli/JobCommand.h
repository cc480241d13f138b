#pragma once
// What the commands that run a job (flash, info) share: Ctrl-C, SIGTERM and SIGHUP taken over
// before any thread starts, the bus, the printer, the job to its end, and the exit status.

#include "cli/HandsetBusChoice.h"
#include "cli/LinkOptions.h"
#include "cli/ReportPrinter.h"
#include "engine/FlashInfoStore.h"
#include "job/JobOptions.h"

#include <functional>

namespace quor {

class DownloadSettings;

struct JobCommandSetup {
    OutputMode mode = OutputMode::Plain;
    JobKind kind = JobKind::Download;
    bool statusOnStderr = false; // standard output is kept for what the command prints itself
    // Runs after the job, before the printer's end, with the flash information it delivered.
    std::function<void(const FlashInfoStore&, ReportPrinter&)> afterJob;
    LinkOptions link;
};

// The exit status: 0 completed, 1 failed (also when the handset or the capture file could
// not be set up), 3 aborted.
int runJobCommand(const DownloadSettings& settings, const BusChoice& busChoice, const JobCommandSetup& setup);

} // namespace quor
