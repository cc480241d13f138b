/*
 * Builds job runs and jobs for tests with short timings. It runs a JobRun synchronously, or waits
 * for a DownloadJob's worker with a timeout.
 */
#include "support/jobs/JobHarness.h"

#include <utility>

namespace quor::test {

JobTiming fastTiming()
{
    JobTiming timing;
    timing.bootstrapPause = std::chrono::milliseconds(5);
    timing.downloaderPause = std::chrono::milliseconds(8);
    timing.abortWait = std::chrono::milliseconds(300);
    timing.stopWait = std::chrono::milliseconds(2000);
    return timing;
}

JobTiming windowTiming()
{
    JobTiming timing = fastTiming();
    // stopWait is already 2000 ms from fastTiming, so only the abort wait changes.
    timing.abortWait = std::chrono::milliseconds(2000);
    return timing;
}

std::shared_ptr<JobRun> makeJobRun(JobOptions options, std::shared_ptr<UsbBus> bus, RecordingWindow* window,
                                   JobTiming timing)
{
    // With a window, the run shares the window's flash values, so what the run stores is what the
    // window reads.
    auto flash = window ? window->flashValues() : std::make_shared<FlashValues>();
    // The cast selects the JobWindow overload, which also takes the flash values explicitly.
    return makeJobRun(std::move(options), std::move(bus), static_cast<JobWindow*>(window), std::move(flash), timing);
}

std::shared_ptr<JobRun> makeJobRun(JobOptions options, std::shared_ptr<UsbBus> bus, JobWindow* window,
                                   std::shared_ptr<FlashValues> flash, JobTiming timing)
{
    return std::make_shared<JobRun>(std::move(options), std::move(bus), std::move(flash), window, timing);
}

JobOutcome runJobHere(JobRun& run)
{
    runJob(run);
    return run.outcome();
}

JobOutcome runToEnd(DownloadJob& job, JobWindow* window, const JobOptions& options, JobTiming timing,
                    std::chrono::milliseconds timeout)
{
    job.setTiming(timing);
    job.start(window, options);
    // On timeout the job is left running; the caller must still stop or wait for it.
    if (!job.waitFinished(timeout))
        return JobOutcome::Running;
    return job.lastOutcome();
}

} // namespace quor::test
