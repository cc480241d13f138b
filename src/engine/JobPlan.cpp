/*
 * Builds the ordered steps of a run from its options and tells which listed files each step reads.
 * planJob always starts with boot and flash information; a download run then adds each download
 * step only where the options give it work, while any other run adds only flash management; a
 * requested verify goes last. listedFilesOf reads the same option lists, splitting the
 * customization list between the customization and FDI steps by their two predicates, and gives
 * verify the files of its verified steps joined in order.
 */
#include "engine/JobPlan.h"

#include "images/CustomizationDownload.h"
#include "images/FdiDownload.h"

#include <algorithm>
#include <iterator>

namespace quor {

namespace {

// True when at least one name is taken by the predicate; an empty list gives false, so the step is
// left out.
bool anyOf(const std::vector<std::string>& names, bool (*taken)(const std::string&))
{
    return std::any_of(names.begin(), names.end(), taken);
}

// The downloads, each where it has something to do.
void addDownloadSteps(JobPlan& plan, const JobOptions& options)
{
    // The calls below run in plan order, and a step that is not wanted never enters the plan.
    const auto add = [&plan](JobStep step, bool wanted, bool checkAbortAfter = true) {
        if (wanted)
            plan.steps.push_back({step, checkAbortAfter});
    };
    add(JobStep::Upload, options.uploadEnabled);
    // A download run always initialises flash management, whatever else it does.
    add(JobStep::FlashManagement, true);
    add(JobStep::Erase, options.eraseWholeFlash || options.eraseObjects || options.eraseCustomization);
    add(JobStep::Parameters, !options.e2pFiles.empty());
    add(JobStep::FlashBinaries, !options.binFiles.empty());
    // One customization list feeds two steps: a list whose files are all taken only by the FDI
    // predicate gives an FdiImages step and no CustomizationFiles step.
    add(JobStep::CustomizationFiles, anyOf(options.cusFiles, takenByCustomizationStep));
    add(JobStep::FdiImages, anyOf(options.cusFiles, takenByFdiStep));
    // The NAND images follow their information directly, and end the downloads.
    add(JobStep::NandInformation, !options.nandFiles.empty(), false);
    // Both NAND steps carry false, so no abort is looked for between them or after them unless
    // verify follows.
    add(JobStep::NandImages, !options.nandFiles.empty(), false);
}

} // namespace

bool JobPlan::contains(JobStep step) const
{
    return std::any_of(steps.begin(), steps.end(), [step](const PlannedStep& planned) { return planned.step == step; });
}

JobPlan planJob(const JobOptions& options)
{
    JobPlan plan;
    plan.steps = {{JobStep::Boot, true}, {JobStep::FlashInformation, true}};
    if (options.download)
        addDownloadSteps(plan, options);
    else
        plan.steps.push_back({JobStep::FlashManagement, true});
    if (options.verify) {
        // Whatever came last, an abort asked meanwhile is seen before the flash is read back.
        plan.steps.back().checkAbortAfter = true;
        // Verify carries false because the run ends after it anyway.
        plan.steps.push_back({JobStep::Verify, false});
    }
    return plan;
}

std::vector<std::string> listedFilesOf(JobStep step, const JobOptions& options)
{
    std::vector<std::string> files;
    // Appends, in list order, the customization files the given predicate takes.
    const auto taken = [&](bool (*byStep)(const std::string&)) {
        std::copy_if(options.cusFiles.begin(), options.cusFiles.end(), std::back_inserter(files), byStep);
    };
    switch (step) {
    case JobStep::Parameters:
        return options.e2pFiles;
    case JobStep::FlashBinaries:
        return options.binFiles;
    case JobStep::CustomizationFiles:
        taken(takenByCustomizationStep);
        break;
    case JobStep::FdiImages:
        taken(takenByFdiStep);
        break;
    case JobStep::NandImages:
        return options.nandFiles;
    case JobStep::Verify:
        // Recurses into flash binaries, customization files and FDI images in that order;
        // parameter and NAND files are never verified, and a file listed twice appears twice.
        for (const JobStep verified : kVerifiedSteps) {
            const std::vector<std::string> more = listedFilesOf(verified, options);
            files.insert(files.end(), more.begin(), more.end());
        }
        break;
    default:
        break;
    }
    return files;
}

const char* jobStepName(JobStep step)
{
    switch (step) {
    case JobStep::Boot:
        return "boot";
    case JobStep::FlashInformation:
        return "flash information";
    case JobStep::Upload:
        return "upload";
    case JobStep::FlashManagement:
        return "flash management initialisation";
    case JobStep::Erase:
        return "erase";
    case JobStep::Parameters:
        return "EEPROM parameters";
    case JobStep::FlashBinaries:
        return "flash binaries";
    case JobStep::CustomizationFiles:
        return "customization files";
    case JobStep::FdiImages:
        return "FDI images";
    case JobStep::NandInformation:
        return "NAND information";
    case JobStep::NandImages:
        return "NAND images";
    case JobStep::Verify:
        // Verify falls through to the final return, as does any value outside the named cases.
        break;
    }
    return "verify";
}

} // namespace quor
