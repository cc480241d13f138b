/*
 * Describes the steps of a planned job before it runs, either as aligned text lines or as one
 * "step" JSON record per step. Each step has a key and a detail. Upload gives its range and
 * destination path, erase gives the whole flash or the named areas, and every other step gives the
 * files it reads. printSteps chooses the form by output mode, prints nothing in quiet mode, and
 * flushes standard output so that a failed write is noted.
 */
#include "cli/StepReport.h"

#include "base/HexNumber.h"
#include "cli/FileProblem.h"
#include "cli/JsonText.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputLoss.h"
#include "engine/BootStep.h"
#include "job/FlashAreas.h"

#include <algorithm>
#include <cstdio>

namespace quor {

namespace {

const char* stepKey(JobStep step)
{
    // Verify falls through to the return after the switch, so that return also covers any value
    // not listed.
    switch (step) {
    case JobStep::Boot:
        return "boot";
    case JobStep::FlashInformation:
        return "flash-information";
    case JobStep::Upload:
        return "upload";
    case JobStep::FlashManagement:
        return "flash-management";
    case JobStep::Erase:
        return "erase";
    case JobStep::Parameters:
        return "parameters";
    case JobStep::FlashBinaries:
        return "flash-binaries";
    case JobStep::CustomizationFiles:
        return "customization-files";
    case JobStep::FdiImages:
        return "fdi-images";
    case JobStep::NandInformation:
        return "nand-information";
    case JobStep::NandImages:
        return "nand-images";
    case JobStep::Verify:
        break;
    }
    return "verify";
}

// The files a step reads, the boot files included.
std::vector<std::string> stepFiles(JobStep step, const JobOptions& options)
{
    // The boot step reads the fixed bootstrap and downloader file names; the options do not name
    // them.
    if (step == JobStep::Boot)
        return {kBootstrapFileName, kDownloaderFileName};
    return listedFilesOf(step, options);
}

std::string uploadFile(const JobOptions& options)
{
    return fullPath(options.uploadDirectory + "/" + options.uploadFileName);
}

// Without the whole flash, the areas in the order they are erased.
std::vector<std::string> erasedAreas(const JobOptions& options)
{
    std::vector<std::string> areas;
    // The objects area is listed before the customization area because that is the order they are
    // erased in.
    if (options.eraseObjects)
        areas.emplace_back(flashAreaName(FLASH_AREA_OBJECTS));
    if (options.eraseCustomization)
        areas.emplace_back(flashAreaName(FLASH_AREA_CUSTOM));
    return areas;
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + printableText(part);
    return text;
}

std::string stepDetail(JobStep step, const JobOptions& options)
{
    switch (step) {
    case JobStep::Upload:
        return (options.uploadWhole
                    ? std::string("whole flash")
                    : formatHex32(options.uploadSize) + " bytes from " + formatHex32(options.uploadStartAddress)) +
               " into " + printableText(uploadFile(options));
    case JobStep::Erase:
        if (options.eraseWholeFlash)
            return "whole flash";
        // Two or more areas read "X and Y areas", while a single one reads "X area".
        return joined(erasedAreas(options), " and ") + (erasedAreas(options).size() > 1 ? " areas" : " area");
    default:
        return joined(stepFiles(step, options), ", ");
    }
}

JsonRecord stepRecord(JobStep step, const JobOptions& options, std::size_t order)
{
    JsonRecord record("step");
    // order is the step's 1-based position in the plan.
    record.number("order", static_cast<std::int64_t>(order)).text("step", stepKey(step));
    switch (step) {
    case JobStep::Upload:
        record.text("path", uploadFile(options)).flag("whole", options.uploadWhole);
        if (!options.uploadWhole)
            record.number("address", options.uploadStartAddress).number("size", options.uploadSize);
        break;
    case JobStep::Erase:
        record.flag("whole", options.eraseWholeFlash);
        if (!options.eraseWholeFlash)
            record.texts("areas", erasedAreas(options));
        break;
    default:
        // The "files" key is left out when the step reads no files.
        if (const std::vector<std::string> files = stepFiles(step, options); !files.empty())
            record.texts("files", files);
        break;
    }
    return record;
}

} // namespace

std::vector<std::string> stepLines(const JobPlan& plan, const JobOptions& options)
{
    // nameWidth is the longest step name, so every detail starts in the same column. orderWidth is
    // the digit count of the step total, so numbers are right-aligned; with 12 steps, step 3
    // prints as " 3".
    std::size_t nameWidth = 0;
    for (const PlannedStep& planned : plan.steps)
        nameWidth = std::max(nameWidth, std::string(jobStepName(planned.step)).size());
    const std::size_t orderWidth = std::to_string(plan.steps.size()).size();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const JobStep step = plan.steps[i].step;
        const std::string order = std::to_string(i + 1);
        std::string line = std::string(orderWidth - order.size(), ' ') + order + "  " + jobStepName(step);
        if (const std::string detail = stepDetail(step, options); !detail.empty())
            line += std::string(nameWidth - std::string(jobStepName(step)).size(), ' ') + "  " + detail;
        lines.push_back(line);
    }
    return lines;
}

void printSteps(const JobPlan& plan, const JobOptions& options, OutputMode mode)
{
    // JSON mode emits one record per step, plain mode prints a heading and the lines, and quiet
    // mode prints nothing.
    if (mode == OutputMode::Json) {
        for (std::size_t i = 0; i < plan.steps.size(); ++i)
            printCommandRecord(stepRecord(plan.steps[i].step, options, i + 1));
    } else if (mode == OutputMode::Plain) {
        std::printf("\nSteps of the job:\n");
        for (const std::string& line : stepLines(plan, options))
            std::printf("%s\n", line.c_str());
    }
    // Flushing here records any lost standard output while its reason is still known.
    flushStandardOutput();
}

} // namespace quor
