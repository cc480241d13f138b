// The worker's routine: the one place that names the operation of every step of a plan.

#include "engine/BootStep.h"
#include "engine/DownloadJob.h"
#include "engine/EraseStep.h"
#include "engine/FlashInfoStep.h"
#include "engine/JobPlan.h"
#include "engine/JobRecording.h"
#include "engine/PendingCheck.h"
#include "images/BinaryDownload.h"
#include "images/CustomizationDownload.h"
#include "images/FdiDownload.h"
#include "images/FlashUpload.h"
#include "images/FlashVerify.h"
#include "images/NandDownload.h"
#include "images/StaleConvertedFiles.h"
#include "link/HandsetName.h"
#include "params/ParamDownloadStep.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace quor {

namespace {

// Flash management initialisation. Only an explicit refusal stops the job; any other failure
// (a transfer that failed) goes on, and is kept for the job's end.
bool initialiseFlashManagement(JobRun& job)
{
    const std::uint8_t result = job.link().sendCommand(CMD_FMS_INIT, 0, 1, 0, 0);
    if (result == STATUS_FMS_FAILED) {
        job.postStatus("FMS Initialization Fails");
        return false;
    }
    if (result != STATUS_OK)
        job.addWarning("FMS Initialization Fails (answer " + std::to_string(result) + ")");
    return true;
}

bool runStep(JobRun& job, JobStep step)
{
    switch (step) {
    case JobStep::Boot:
        return bootTarget(job);
    case JobStep::FlashInformation:
        return readFlashInfo(job);
    case JobStep::Upload:
        return uploadFlash(job);
    case JobStep::FlashManagement:
        return initialiseFlashManagement(job);
    case JobStep::Erase:
        return eraseStep(job);
    case JobStep::Parameters:
        return downloadParameterFiles(job);
    case JobStep::FlashBinaries:
        return downloadBinaries(job);
    case JobStep::CustomizationFiles:
        return downloadCustomizationFiles(job);
    case JobStep::FdiImages:
        return downloadFdiImages(job);
    case JobStep::NandInformation:
        return readNandInfo(job);
    case JobStep::NandImages:
        return downloadNandImages(job);
    case JobStep::Verify:
        break;
    }
    return verifyFlash(job);
}

// Booting and reading the flash information change nothing the handset keeps; every later
// step may.
bool changesHandset(JobStep step)
{
    return step != JobStep::Boot && step != JobStep::FlashInformation;
}

// The verdict of a check still being made. Nothing is on the wire meanwhile, so the link's
// inactivity timeout cannot fire; an abort request is answered as between two steps.
std::optional<JobOutcome> awaitCheck(JobRun& job)
{
    const auto& pending = job.options.pendingCheck;
    if (!pending)
        return std::nullopt;
    constexpr std::chrono::milliseconds kSlice{20};
    while (!pending->waitFor(kSlice))
        if (job.checkAbort())
            return JobOutcome::Aborted;
    const JobCheck& check = pending->verdict();
    // The front-end tells the operator the check's problems; the handset is left as booted.
    if (!check.passed())
        return JobOutcome::Failed;
    job.setProvenImages(check.proofs());
    recordCheckedFiles(job);
    return std::nullopt;
}

JobOutcome runPlan(JobRun& job, const JobPlan& plan)
{
    bool checked = false;
    for (const PlannedStep& planned : plan.steps) {
        if (!checked && changesHandset(planned.step)) {
            checked = true;
            if (const auto ended = awaitCheck(job))
                return *ended;
        }
        if (!runStep(job, planned.step))
            return JobOutcome::Failed;
        if (planned.checkAbortAfter && job.checkAbort())
            return JobOutcome::Aborted;
    }
    return JobOutcome::Completed;
}

JobOutcome runSteps(JobRun& job)
{
    // A stopped run never touches the handset. The check and the open are one step under
    // the link's lock: a stop after the check closes the link, which the open then sees, so
    // the run cannot boot the handset on handles opened behind the stop's back.
    if (!job.link().openLink([&job] { return job.stopped(); })) {
        if (job.stopped())
            return JobOutcome::Aborted;
        job.postStatus("Can't Open Device. Check Your USB Connection");
        return JobOutcome::Failed;
    }
    const std::string path = job.link().devicePath();
    job.record().setDevice(path, job.link().deviceSerial(), handsetName(path));
    return runPlan(job, planJob(job.options));
}

// Never lets an exception out: the worker thread has nobody above it.
JobOutcome runStepsGuarded(JobRun& job)
{
    try {
        return runSteps(job);
    } catch (const abort_exception&) {
        job.postProgress(0);
        job.postStatus("Process is aborted by user");
        return JobOutcome::Aborted;
    } catch (const std::exception& error) {
        job.postStatus(std::string("Unexpected error: ") + error.what());
    } catch (...) {
        job.postStatus("Unexpected error");
    }
    return JobOutcome::Failed;
}

} // namespace

int runJob(JobRun& job)
{
    // A link left open by an earlier job is closed first.
    job.link().closeLink();
    JobOutcome outcome = JobOutcome::Failed;
    try {
        recordJobStart(job);
        // What a killed run of any program left in this folder goes before we add our own.
        if (!job.options.workingDir.empty())
            sweepStaleConvertedFiles(job.options.workingDir);
        outcome = runStepsGuarded(job);
    } catch (...) {
        // Reporting the failure failed too (out of memory); the ending below still runs.
    }
    job.link().closeLink();
    job.setOutcome(outcome);
    try {
        recordJobEnd(job);
    } catch (...) {
        // A record that cannot even be made never changes how the job ended.
    }
    try {
        job.sendFinished();
    } catch (...) {
    }
    return 0;
}

} // namespace quor
