#include "cli/CheckReport.h"

#include "cli/FileProblem.h"
#include "cli/JsonText.h"
#include "cli/StandardOutputLoss.h"
#include "engine/BootStep.h"
#include "images/TargetCodes.h"
#include "job/FlashAreas.h"
#include "job/JobOptions.h"
#include "base/HexNumber.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quor {

namespace {

const char* recordKindName(PlannedKind kind)
{
    switch (kind) {
    case PlannedKind::Bootstrap:
        return "bootstrap";
    case PlannedKind::Downloader:
        return "downloader";
    case PlannedKind::Parameters:
        return "parameters";
    case PlannedKind::FlashBinary:
        return "flash-binary";
    case PlannedKind::Customization:
        return "customization";
    case PlannedKind::FdiImage:
        return "fdi-image";
    case PlannedKind::NandImage:
        break;
    }
    return "nand-image";
}

std::string kindText(const PlannedFile& file)
{
    std::string text = plannedKindName(file.kind);
    if (file.packed) {
        text += ", packed";
        const std::string target = file.targetCode ? targetName(*file.targetCode) : std::string();
        if (!target.empty())
            text += " (" + target + ")";
    }
    return text;
}

std::string whereText(const PlannedFile& file)
{
    switch (file.kind) {
    case PlannedKind::Bootstrap:
    case PlannedKind::Downloader:
        return "boot";
    case PlannedKind::Parameters:
        return file.parameters ? "EEPROM, " + std::to_string(*file.parameters) + " parameters" : "EEPROM";
    case PlannedKind::Customization:
        return file.area.empty() ? std::string("-") : file.area + " area";
    case PlannedKind::NandImage:
        return "NAND";
    default:
        return file.address ? "flash " + formatHex32(*file.address) : std::string("-");
    }
}

JsonRecord planRecord(const PlannedFile& file, std::size_t order)
{
    JsonRecord record("plan");
    record.number("order", static_cast<std::int64_t>(order))
        .text("file", file.name)
        .text("path", file.path)
        .text("fileKind", recordKindName(file.kind))
        .flag("packed", file.packed);
    if (file.targetCode)
        record.number("targetCode", *file.targetCode);
    record.number("fileSize", static_cast<std::int64_t>(file.fileSize));
    if (!file.hasProblem)
        record.number("dataSize", static_cast<std::int64_t>(file.dataSize));
    if (file.address)
        record.number("address", *file.address);
    if (!file.area.empty())
        record.text("area", file.area);
    if (file.parameters)
        record.number("parameters", static_cast<std::int64_t>(*file.parameters));
    return record.flag("problem", file.hasProblem);
}

const char* stepKey(JobStep step)
{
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
        return (options.uploadWhole ? std::string("whole flash")
                                    : formatHex32(options.uploadSize) + " bytes from " +
                                          formatHex32(options.uploadStartAddress)) +
               " into " + printableText(uploadFile(options));
    case JobStep::Erase:
        if (options.eraseWholeFlash)
            return "whole flash";
        return joined(erasedAreas(options), " and ") + (erasedAreas(options).size() > 1 ? " areas" : " area");
    default:
        return joined(stepFiles(step, options), ", ");
    }
}

JsonRecord stepRecord(JobStep step, const JobOptions& options, std::size_t order)
{
    JsonRecord record("step");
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
        if (const std::vector<std::string> files = stepFiles(step, options); !files.empty())
            record.texts("files", files);
        break;
    }
    return record;
}

} // namespace

std::optional<std::vector<ImageProof>> passesCheck(const JobOptions& options, OutputMode mode)
{
    const JobCheck check = checkJob(options);
    printOverlaps(check.overlaps, mode, stderr, "quordl: note: ");
    printProblems(check.problems, mode);
    if (!check.passed())
        return std::nullopt;
    return check.proofs();
}

void printProblems(const std::vector<JobProblem>& problems, OutputMode mode)
{
    for (const JobProblem& problem : problems) {
        if (mode == OutputMode::Json)
            std::printf("%s\n",
                        JsonRecord("problem").text("file", problem.file).text("reason", problem.reason).line().c_str());
        else
            std::fprintf(stderr, "quordl: %s: %s\n", printableText(problem.file).c_str(),
                         printableText(problem.reason).c_str());
    }
    if (!problems.empty())
        std::fprintf(stderr, "quordl: the check found %zu problem%s; the handset was not touched\n", problems.size(),
                     problems.size() == 1 ? "" : "s");
    flushStandardOutput();
    std::fflush(stderr);
}

void printOverlaps(const std::vector<FileOverlap>& overlaps, OutputMode mode, std::FILE* plain, const char* prefix)
{
    for (const FileOverlap& overlap : overlaps) {
        if (mode == OutputMode::Json)
            std::printf("%s\n", JsonRecord("overlap")
                                    .text("file", overlap.file)
                                    .text("later", overlap.later)
                                    .number("from", overlap.from)
                                    .number("to", overlap.to)
                                    .line()
                                    .c_str());
        else if (mode == OutputMode::Plain)
            std::fprintf(plain, "%s%s\n", prefix, printableText(overlapText(overlap)).c_str());
    }
}

std::vector<std::string> planLines(const std::vector<PlannedFile>& plan)
{
    using Row = std::array<std::string, 6>;
    std::vector<Row> rows = {{"#", "kind", "size", "sent", "where", "file"}};
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedFile& file = plan[i];
        rows.push_back({std::to_string(i + 1), kindText(file), std::to_string(file.fileSize),
                        file.hasProblem ? std::string("-") : std::to_string(file.dataSize), whereText(file),
                        printableText(file.name)});
    }
    std::array<std::size_t, 6> widths{};
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::vector<std::string> lines;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Numbers to the right, texts to the left; the last column is not padded.
            const bool number = c == 0 || c == 2 || c == 3;
            const std::string pad(widths[c] - row[c].size(), ' ');
            if (c + 1 == row.size())
                line += row[c];
            else
                line += (number ? pad + row[c] : row[c] + pad) + "  ";
        }
        lines.push_back(line);
    }
    return lines;
}

void printPlan(const std::vector<PlannedFile>& plan, OutputMode mode)
{
    if (mode == OutputMode::Json) {
        for (std::size_t i = 0; i < plan.size(); ++i)
            std::printf("%s\n", planRecord(plan[i], i + 1).line().c_str());
    } else if (mode == OutputMode::Plain) {
        for (const std::string& line : planLines(plan))
            std::printf("%s\n", line.c_str());
    }
    flushStandardOutput();
}

std::vector<std::string> stepLines(const JobPlan& plan, const JobOptions& options)
{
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
    if (mode == OutputMode::Json) {
        for (std::size_t i = 0; i < plan.steps.size(); ++i)
            std::printf("%s\n", stepRecord(plan.steps[i].step, options, i + 1).line().c_str());
    } else if (mode == OutputMode::Plain) {
        std::printf("\nSteps of the job:\n");
        for (const std::string& line : stepLines(plan, options))
            std::printf("%s\n", line.c_str());
    }
    flushStandardOutput();
}

} // namespace quor
