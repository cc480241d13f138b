/*
 * Runs one DownloadJob over a given bus until it ends or times out, then copies what its recording
 * window saw into a JobReport.
 */
#include "EmulatedBus.h"

#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"

namespace quor::test {

JobReport runWholeJob(std::shared_ptr<UsbBus> bus, const JobOptions& options, std::chrono::milliseconds timeout)
{
    RecordingWindow window;
    DownloadJob job(std::move(bus), window.flashValues());
    job.setTiming(fastTiming());
    JobReport report;
    job.start(&window, options);
    // A job still unfinished when the timeout passes is reported as Running, not with its last
    // outcome.
    report.outcome = job.waitFinished(timeout) ? job.lastOutcome() : JobOutcome::Running;
    report.statuses = window.statuses();
    report.progress = window.progress();
    report.flashInfo = window.infoTexts(REPORT_FLASH_INFO);
    report.nandInfo = window.infoTexts(REPORT_NAND_INFO);
    return report;
}

} // namespace quor::test
