// The worker's routine: the one place that names every step, in the order a job runs them.

#include "engine/BootStep.h"
#include "engine/DownloadJob.h"
#include "engine/EraseStep.h"
#include "engine/FlashInfoStep.h"
#include "images/BinaryDownload.h"
#include "images/CustomizationDownload.h"
#include "images/FdiDownload.h"
#include "images/FlashUpload.h"
#include "images/FlashVerify.h"
#include "images/NandDownload.h"
#include "images/StaleConvertedFiles.h"
#include "params/ParamDownloadStep.h"

#include <exception>
#include <optional>
#include <span>
#include <string>

namespace quor {

namespace {

// Read back before anything is erased or written, so the file holds the flash as it was.
bool uploadIfEnabled(JobRun& job)
{
    return !job.options.uploadEnabled || uploadFlash(job);
}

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

struct Step {
    bool (*run)(JobRun&);
    bool checkAbortAfter; // between two steps the request ends the job without a word
};

constexpr Step kDownloadSteps[] = {
    {bootTarget, true},
    {readFlashInfo, true},
    {uploadIfEnabled, true},
    {initialiseFlashManagement, true},
    {eraseStep, true},
    {downloadParameterFiles, true},
    {downloadBinaries, true},
    {downloadCustomizationFiles, true},
    {downloadFdiImages, true},
    {readNandInfo, false}, // the NAND images follow the NAND information directly
    {downloadNandImages, false},
};

// Reads and compares only: no upload, no erase, nothing written.
constexpr Step kVerifySteps[] = {
    {bootTarget, true},
    {readFlashInfo, true},
    {initialiseFlashManagement, true},
    {verifyFlash, false},
};

// Nullopt when every step went on.
std::optional<JobOutcome> runTable(JobRun& job, std::span<const Step> steps)
{
    for (const Step& step : steps) {
        if (!step.run(job))
            return JobOutcome::Failed;
        if (step.checkAbortAfter && job.checkAbort())
            return JobOutcome::Aborted;
    }
    return std::nullopt;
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
    if (job.options.kind == JobKind::VerifyOnly)
        return runTable(job, kVerifySteps).value_or(JobOutcome::Completed);
    if (const auto ended = runTable(job, kDownloadSteps))
        return *ended;
    if (!job.options.verifyAfterDownload)
        return JobOutcome::Completed;
    // Only here, so that a job without verify ends exactly as it always did.
    if (job.checkAbort())
        return JobOutcome::Aborted;
    return verifyFlash(job) ? JobOutcome::Completed : JobOutcome::Failed;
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
        job.sendFinished();
    } catch (...) {
    }
    return 0;
}

} // namespace quor
