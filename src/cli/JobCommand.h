#pragma once
// What the commands that run a job (flash, info, station) share: Ctrl-C, SIGTERM and SIGHUP
// taken over before any thread starts, the bus, the printers, the jobs to their end, and the
// exit status. Every job of a command gets the same options and setup, whether it runs
// alone, beside others (flash --all) or for each handset plugged in (station).

#include "cli/HandsetBusChoice.h"
#include "cli/LinkOptions.h"
#include "cli/RecordOptions.h"
#include "cli/ReportPrinter.h"
#include "engine/FlashInfoStore.h"
#include "job/JobOptions.h"

#include <functional>

namespace quor {

struct JobCommandSetup {
    OutputMode mode = OutputMode::Plain;
    bool statusOnStderr = false; // standard output is kept for what the command prints itself
    // Runs after the job, before the printer's end, with the flash information it delivered.
    std::function<void(const FlashInfoStore&, ReportPrinter&)> afterJob;
    LinkOptions link; // its timeout over the options'
    RecordChoice records;
    // Whether each job's files are checked while its handset boots (not with --no-check).
    bool checkFiles = false;
};

// One job on the first handset found (or the one --device names). With several handsets and
// no --device, which one it opened is said on standard error before the job's texts.
// The exit status: 0 completed, 1 failed (also when the handset or the capture file could
// not be set up), 3 aborted.
int runJobCommand(const JobOptions& options, const BusChoice& busChoice, const JobCommandSetup& setup);

// One job per handset at once: every handset found, or those --device names. Lines carry the
// handset's name, a summary table ends the output. 0 when every job completed, else 1 when
// one failed, else 3.
int runJobsOnEachHandset(const JobOptions& options, const BusChoice& busChoice, const JobCommandSetup& setup);

// Waits for handsets and runs the job on each as it appears, again after a handset left and
// came back; `count` jobs (0: until Ctrl-C). One summary line per result.
int runStation(const JobOptions& options, const BusChoice& busChoice, const JobCommandSetup& setup, int count);

// The worst of the outcomes as an exit status: 0 when all completed (or there were none),
// else 1 when any failed, else 3.
int exitStatusForAll(const std::vector<JobOutcome>& outcomes);
// The exit status so far with one more job's: files the check refused (2) over failed (1) over
// aborted (3) over completed (0).
int worseExitStatus(int worst, int status);

// The capture file of one of several handsets: the name put before the extension
// ("job.pcap", "1-1.4" -> "job-1-1.4.pcap").
std::string captureFileFor(const std::string& file, const std::string& handsetName);

} // namespace quor
