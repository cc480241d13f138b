/*
 * Turns the result of checkJob into what quordl prints. The plan is printed as an aligned table or
 * as one "plan" record per file, each overlap as a line or an "overlap" record, and each problem
 * on standard error or as a "problem" record. passesCheck chains these for the commands that run a
 * job: it prints overlaps and problems, then returns the image proofs only when the check passed.
 * The table sizes its columns from every row before any line is written.
 */
#include "cli/CheckReport.h"

#include "base/HexNumber.h"
#include "cli/JsonText.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputLoss.h"
#include "images/TargetCodes.h"
#include "job/JobOptions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

namespace quor {

namespace {

// A packed file adds ", packed" and, when its target code has a non-empty name, that name in
// brackets.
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

// The "where" column: boot files show "boot", parameters show EEPROM with their count when known,
// customization shows its named area, NAND images show NAND, and the rest show their flash address
// or "-".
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

// `order` is 1-based as printPlan passes it; dataSize is written only for a file without a
// problem, just as the table shows "-" for one.
JsonRecord planRecord(const PlannedFile& file, std::size_t order)
{
    JsonRecord record("plan");
    record.number("order", static_cast<std::int64_t>(order))
        .text("file", file.name)
        .text("path", file.path)
        .text("fileKind", fileKindName(file.kind))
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

// A problem names its file by its full path; a file of no list (the upload file) by the last
// part of it.
std::string listedNameOf(const std::string& path, const std::vector<PlannedFile>& plan)
{
    for (const PlannedFile& file : plan)
        if (file.path == path)
            return file.name;
    // A path that no planned file has gives its last component: "/tmp/x/up.bin" gives "up.bin".
    return std::filesystem::path(path).filename().string();
}

} // namespace

const char* fileKindName(PlannedKind kind)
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
        // NandImage breaks out to the return after the switch, so any value outside the listed
        // cases also reads "nand-image".
        break;
    }
    return "nand-image";
}

std::optional<std::vector<ImageProof>> passesCheck(const JobOptions& options, OutputMode mode)
{
    const JobCheck check = checkJob(options);
    // Overlaps go to standard error as notes with the "quordl: note: " prefix; a failed check
    // gives nullopt, and a passed one gives the proofs of the images it read.
    printOverlaps(check.overlaps, mode, stderr, "quordl: note: ");
    printProblems(check.problems, mode, check.plan);
    if (!check.passed())
        return std::nullopt;
    return check.proofs();
}

void printProblems(const std::vector<JobProblem>& problems, OutputMode mode, const std::vector<PlannedFile>& plan)
{
    for (const JobProblem& problem : problems) {
        if (mode == OutputMode::Json)
            printCommandRecord(JsonRecord("problem")
                                   .text("file", listedNameOf(problem.file, plan))
                                   .text("path", problem.file)
                                   .text("reason", problem.reason));
        else
            std::fprintf(stderr, "quordl: %s: %s\n", printableText(problem.file).c_str(),
                         printableText(problem.reason).c_str());
    }
    // The summary goes to standard error in every mode, JSON included: one problem reads "1
    // problem", three read "3 problems".
    if (!problems.empty())
        std::fprintf(stderr, "quordl: the check found %zu problem%s; the handset was not touched\n", problems.size(),
                     problems.size() == 1 ? "" : "s");
    // Both streams are flushed, so records and messages are out before the caller goes on or
    // exits.
    flushStandardOutput();
    std::fflush(stderr);
}

void printOverlaps(const std::vector<FileOverlap>& overlaps, OutputMode mode, std::FILE* plain, const char* prefix)
{
    for (const FileOverlap& overlap : overlaps) {
        // Output modes other than Json and Plain print no overlaps.
        if (mode == OutputMode::Json)
            printCommandRecord(JsonRecord("overlap")
                                   .text("file", overlap.file)
                                   .text("later", overlap.later)
                                   .number("from", overlap.from)
                                   .number("to", overlap.to));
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
    // The header row counts toward the widths, so each column is as wide as its longest cell or
    // its heading.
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
            // widths[c] is never below row[c].size(), so this never underflows. In a number column
            // six wide, "42" becomes "    42" plus the two-space gap; a text cell is padded on its
            // right instead.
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
    // Modes other than Json and Plain print no plan, but standard output is flushed in every mode.
    if (mode == OutputMode::Json) {
        for (std::size_t i = 0; i < plan.size(); ++i)
            printCommandRecord(planRecord(plan[i], i + 1));
    } else if (mode == OutputMode::Plain) {
        for (const std::string& line : planLines(plan))
            std::printf("%s\n", line.c_str());
    }
    flushStandardOutput();
}

} // namespace quor
