#pragma once
// The steps one run takes, in order, made from its options before it starts: the worker runs
// them, the check reads the files they read in the same order, and quordl check shows them. A
// step with nothing to do (no upload asked, no file of its kind) is not in the plan.

#include "job/JobOptions.h"

#include <array>
#include <string>
#include <vector>

namespace quor {

enum class JobStep {
    Boot,
    FlashInformation,
    Upload,
    FlashManagement,
    Erase,
    Parameters,
    FlashBinaries,
    CustomizationFiles,
    FdiImages,
    NandInformation,
    NandImages,
    Verify,
};

struct PlannedStep {
    JobStep step = JobStep::Boot;
    // Whether an abort request is looked for once the step went on: between two steps the
    // request ends the run without a word.
    bool checkAbortAfter = true;

    bool operator==(const PlannedStep&) const = default;
};

struct JobPlan {
    std::vector<PlannedStep> steps;

    bool contains(JobStep step) const;
};

// A run that downloads boots, reads the flash information, uploads, initialises flash
// management, erases, then sends parameters, flash binaries, customization files, FDI images
// and NAND images, then verifies when asked. One that does not download only boots, reads the
// flash information, initialises flash management and verifies.
JobPlan planJob(const JobOptions& options);

// The download steps whose files the verify pass compares with the flash, in its order.
inline constexpr std::array<JobStep, 3> kVerifiedSteps = {JobStep::FlashBinaries, JobStep::CustomizationFiles,
                                                          JobStep::FdiImages};

// The files of the options' lists that the step reads, as listed and in the order it reads
// them; none for a step that reads no listed file (the boot files and the upload file are not
// listed).
std::vector<std::string> listedFilesOf(JobStep step, const JobOptions& options);

// "boot", "flash information", "upload", "flash management initialisation", "erase",
// "EEPROM parameters", "flash binaries", "customization files", "FDI images",
// "NAND information", "NAND images", "verify".
const char* jobStepName(JobStep step);

} // namespace quor
