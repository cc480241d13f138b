#include "cli/JobCommand.h"

#include "cli/CommandOptions.h"
#include "cli/InterruptSignal.h"
#include "cli/FileProblem.h"
#include "cli/JobDriver.h"
#include "link/CaptureBus.h"
#include "settings/DownloadSettings.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace quor {

int runJobCommand(const DownloadSettings& settings, const BusChoice& busChoice, const JobCommandSetup& setup)
{
    // A reader that goes away (quordl flash | head) must not end the program in the middle of
    // programming the handset: the job goes on and the output is dropped.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the bus: libusb and the worker start threads, which must inherit the blocked signals.
    InterruptSignal interrupt;
    std::string problem;
    HandsetBus handset = makeHandsetBus(busChoice, problem);
    if (!handset.bus) {
        printError("cannot set up the simulated handset: " + problem);
        return 1;
    }
    const std::string& capture = setup.link.captureFile;
    std::shared_ptr<CaptureBus> recording;
    if (!capture.empty()) {
        // Refused before the handset is touched: a bug report without its capture is of little use.
        recording = CaptureBus::toFile(handset.bus, capture, problem);
        if (!recording) {
            printError("cannot write the capture file " + fullPath(capture) + ": " + problem);
            return 1;
        }
        handset.bus = recording;
    }
    DownloadSettings effective = settings;
    if (setup.link.timeoutSeconds)
        effective.inactivityTimeout = *setup.link.timeoutSeconds;

    const Terminals terminals{::isatty(fileno(stdout)) == 1, ::isatty(fileno(stderr)) == 1};
    ReportPrinter printer(setup.mode, stdout, stderr, terminals);
    if (setup.statusOnStderr)
        printer.setStatusStream(stderr);
    JobDriver driver(printer, interrupt);
    const JobOutcome outcome = driver.run(effective, handset.bus, setup.kind);
    if (driver.linkTimedOut())
        printer.detail("the handset stopped answering: no transfer completed for " +
                       std::to_string(effective.inactivityTimeout) +
                       " s, so the link was closed as if it had been unplugged");
    if (setup.afterJob)
        setup.afterJob(driver.flashInfo(), printer);
    printer.finish(outcome, driver.warnings());
    if (recording && recording->recordingFailed())
        printer.detail("the capture file " + fullPath(capture) + " is incomplete: writing it failed during the job");
    else if (recording)
        printer.notice("USB capture written to " + fullPath(capture));

    if (handset.simulated && !handset.simulated->lastSaveProblem().empty())
        printError("the simulated handset's state was not saved: " + handset.simulated->lastSaveProblem());
    const int status = exitStatusFor(outcome);
    if (driver.workerLeftRunning()) {
        // Its run (and the handset it talks to) stays alive while it ends on its own; ending
        // the program normally would tear down what it still uses.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

} // namespace quor
