/*
 * Builds the run's job record and hands it to the record sink at three points: at the start, again
 * once a check made beside the run has passed, and at the end. The starting record holds the
 * station facts, the erase, upload and verify flags as the run will really act on them, and every
 * listed file the sending steps read in plan order. recordCheckedFiles fills in the hashes the
 * check proved, and recordJobEnd settles the files and adds outcome, warnings and byte counts. A
 * sink that reports a problem costs the run a warning through keepProblem.
 */
#include "engine/JobRecording.h"

#include "job/FileKind.h"
#include "job/RecordSink.h"

#include <array>
#include <filesystem>
#include <string>

namespace quor {

namespace {

// The steps that send listed files, in plan order; upload and NAND information send none.
constexpr std::array<JobStep, 5> kSendingSteps = {JobStep::Parameters, JobStep::FlashBinaries,
                                                  JobStep::CustomizationFiles, JobStep::FdiImages, JobStep::NandImages};

bool isVerified(JobStep step)
{
    for (const JobStep verified : kVerifiedSteps)
        if (verified == step)
            return true;
    return false;
}

std::uint64_t sizeOnDisk(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or unreadable file is recorded with size 0 instead of failing the record.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

std::string provenHash(const JobOptions& options, const std::string& path)
{
    for (const ImageProof& proof : options.provenImages)
        if (proof.path == path)
            return proof.sha256;
    // No proof for exactly this opened path leaves the hash empty, for recordCheckedFiles to fill
    // later.
    return {};
}

// Every file the run will read, in the order it reads them, known before the handset is asked:
// a record that ends early still tells what the job was for. The steps add hashes and targets
// as they learn them.
std::vector<RecordedFile> plannedFiles(JobRun& job)
{
    const JobPlan plan = planJob(job.options);
    const bool verifying = plan.contains(JobStep::Verify);
    std::vector<RecordedFile> files;
    for (const JobStep step : kSendingSteps) {
        // A step the plan lacks is still listed when verify compares its files: a run that only
        // verifies still lists flash binaries, customization and FDI files, but not parameter or
        // NAND files.
        if (!plan.contains(step) && !(verifying && isVerified(step)))
            continue;
        for (const std::string& name : listedFilesOf(step, job.options)) {
            RecordedFile file;
            file.kind = recordedKindOf(step);
            file.name = name;
            // Size and hash go by the path as opened in the working directory, but the record
            // stores its recordedPath form.
            const std::string opened = job.pathInWorkingDir(name);
            file.path = recordedPath(opened);
            file.size = sizeOnDisk(opened);
            file.sha256 = provenHash(job.options, opened);
            files.push_back(std::move(file));
        }
    }
    return files;
}

JobRecord startingRecord(JobRun& job)
{
    const JobOptions& options = job.options;
    const StationFacts& facts = job.stationFacts();
    JobRecord record;
    record.id = options.jobId;
    record.host = facts.host;
    record.toolVersion = facts.toolVersion;
    record.deviceName = facts.deviceName;
    record.started = recordNow();
    // What the run does, not what was ticked: a run that only verifies erases nothing.
    record.eraseWholeFlash = options.download && options.eraseWholeFlash;
    // A whole-flash erase overrides the other two: with download on and both whole flash and
    // objects ticked, only eraseWholeFlash is recorded true.
    record.eraseObjects = options.download && !options.eraseWholeFlash && options.eraseObjects;
    record.eraseCustomization = options.download && !options.eraseWholeFlash && options.eraseCustomization;
    record.upload = options.download && options.uploadEnabled;
    record.verify = options.verify;
    // The check counts as skipped only when no images were proven beforehand and no check is
    // running beside the run.
    record.checkSkipped = options.provenImages.empty() && !options.pendingCheck;
    record.files = plannedFiles(job);
    return record;
}

void keepProblem(JobRun& job, const RecordSink& sink, const std::optional<std::string>& problem)
{
    if (!problem)
        return;
    const std::string where = sink.name();
    // With a named sink this reads "Job record not kept in NAME: reason"; with an unnamed one the
    // " in" part is dropped.
    job.addWarning("Job record not kept" + (where.empty() ? std::string() : " in " + where) + ": " + *problem);
}

} // namespace

const char* recordedKindOf(JobStep step)
{
    switch (step) {
    case JobStep::Parameters:
        return file_kind::kParameters;
    case JobStep::FlashBinaries:
        return file_kind::kFlashBinary;
    case JobStep::CustomizationFiles:
        return file_kind::kCustomization;
    case JobStep::FdiImages:
        return file_kind::kFdiImage;
    case JobStep::NandImages:
        return file_kind::kNandImage;
    default:
        // Steps that send no listed file, such as boot or verify, get an empty kind.
        return "";
    }
}

void recordJobStart(JobRun& job)
{
    // Kept also when no sink takes it: the front-ends report each file's result from it.
    JobRecord record = startingRecord(job);
    // The run's own record begins before the sink is looked for, so it exists even without a sink.
    job.record().begin(record);
    if (const auto& sink = job.recordSink())
        keepProblem(job, *sink, sink->jobStarted(record));
}

void recordCheckedFiles(JobRun& job)
{
    const auto& sink = job.recordSink();
    if (!sink)
        return;
    // Files are copies from a snapshot and carry recorded paths, so each proof's path is converted
    // before comparing; once a file has a hash, a second matching proof leaves it unchanged.
    for (RecordedFile file : job.record().snapshot().files) {
        for (const ImageProof& proof : job.provenImages())
            if (file.sha256.empty() && recordedPath(proof.path) == file.path) {
                file.sha256 = proof.sha256;
                job.record().noteFile(file);
            }
    }
    // The whole updated record goes to the sink through jobStarted again, replacing the earlier
    // start.
    keepProblem(job, *sink, sink->jobStarted(job.record().snapshot()));
}

void recordJobEnd(JobRun& job)
{
    // Settling runs with or without a sink, told whether the run was aborted.
    job.record().settleFiles(job.outcome() == JobOutcome::Aborted);
    const auto& sink = job.recordSink();
    if (!sink)
        return;
    // The end fields go only into this copy handed to the sink, not into the run's record.
    JobRecord record = job.record().snapshot();
    record.ended = recordNow();
    record.outcome = outcomeName(job.outcome());
    record.warnings = job.warnings();
    record.bytesSent = job.link().bytesSent();
    record.bytesReceived = job.link().bytesReceived();
    keepProblem(job, *sink, sink->jobEnded(record));
}

} // namespace quor
