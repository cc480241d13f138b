/*
 * Turns a handset status text about a file it could not open, read or download into a sentence
 * about the local file. candidatesFor maps the text to the job's files it may mean.
 * openFailureDetail then checks each candidate for a read or write problem and for emptiness, and
 * for read failures also for image content and for changes since a proof. downloadFailureDetail
 * checks matching binaries against the flash size. Both return nullopt when no candidate shows a
 * problem.
 */
#include "cli/OpenFailureDetail.h"

#include "base/PathUtil.h"
#include "cli/FileProblem.h"
#include "engine/BootStep.h"
#include "images/ImageFile.h"
#include "images/ImageReadProblem.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace quor {

namespace {

struct Candidate {
    std::string path;
    bool written = false;      // the upload file, which the job creates
    bool mustHoldData = false; // the boot files: an empty one does not count as opened
};

std::string nameOf(const std::string& path)
{
    // Both slash and backslash count as separators: "dir\\a.bin" gives "a.bin", and a path with
    // neither is returned whole.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's size, so a text shorter than the prefix compares unequal instead
    // of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// The job's files that a status text naming `name` may mean: listed files go by the name as
// listed or by its last part (the texts of flash binaries show only that).
std::vector<Candidate> filesNamed(const std::string& name, const JobOptions& options)
{
    std::vector<Candidate> found;
    // A name matching several listed files, or one file listed in two lists, yields a candidate
    // for each.
    for (const auto* list : {&options.binFiles, &options.e2pFiles, &options.cusFiles, &options.nandFiles})
        for (const std::string& listed : *list)
            if (listed == name || nameOf(listed) == name)
                found.push_back({pathInWorkingDir(options.workingDir, listed)});
    if (options.uploadEnabled && options.uploadFileName == name)
        found.push_back({options.uploadDirectory + "/" + options.uploadFileName, true});
    return found;
}

std::vector<Candidate> listed(const std::vector<std::string>& list, const JobOptions& options,
                              std::string_view mustHold = {})
{
    std::vector<Candidate> found;
    for (const std::string& name : list)
        if (mustHold.empty() || name.find(mustHold) != std::string::npos)
            found.push_back({pathInWorkingDir(options.workingDir, name)});
    return found;
}

std::vector<Candidate> candidatesFor(const std::string& status, const JobOptions& options)
{
    // Exact texts are matched first; any other text falls to the prefix checks and otherwise gives
    // no candidates.
    if (status == "Bootstrap open fails")
        return {{kBootstrapFileName, false, true}};
    if (status == "Downloader open fails")
        return {{kDownloaderFileName, false, true}};
    if (status == "Fails to open FDI image file")
        return listed(options.cusFiles, options, ".fdi");
    if (status == "File not found")
        return listed(options.e2pFiles, options);
    // "Fails to read a.bin" leaves "a.bin" to look up in the lists and the upload name.
    for (const std::string_view prefix : {"Fails to open ", "Fails to read "})
        if (startsWith(status, prefix))
            return filesNamed(status.substr(prefix.size()), options);
    return {};
}

} // namespace

namespace {

bool changedSinceProven(const std::string& path, const std::vector<ImageProof>& proofs)
{
    for (const ImageProof& proof : proofs)
        if (proof.path == path)
            return !ImageFile(path).openProven(proof);
    return false;
}

} // namespace

std::optional<std::string> openFailureDetail(const std::string& status, const JobOptions& options)
{
    const auto candidates = candidatesFor(status, options);
    for (const Candidate& file : candidates) {
        // The first candidate with a problem wins, in candidate order.
        const std::string problem = file.written ? writeProblem(file.path) : readProblem(file.path);
        if (!problem.empty())
            return problem;
        std::error_code ec;
        // On failure file_size sets ec, so the !ec test keeps an unreadable size from counting as
        // empty; only the boot files are checked this way.
        if (file.mustHoldData && std::filesystem::file_size(file.path, ec) == 0 && !ec)
            return fullPath(file.path) + " is empty";
    }
    // It opens: then its content stands in the way.
    if (startsWith(status, "Fails to read ")) {
        for (const Candidate& file : candidates)
            if (std::string problem = imageReadProblem(file.path); !problem.empty())
                return problem;
        for (const Candidate& file : candidates)
            if (changedSinceProven(file.path, options.provenImages))
                return fullPath(file.path) + " has changed since the check read it";
    }
    return std::nullopt;
}

std::optional<std::string> downloadFailureDetail(const std::string& status, const JobOptions& options,
                                                 std::uint64_t flashSize)
{
    constexpr std::string_view kPrefix = "Fails To download ";
    if (!startsWith(status, kPrefix))
        return std::nullopt;
    const std::string name = status.substr(kPrefix.size());
    for (const std::string& listed : options.binFiles) {
        if (listed != name && nameOf(listed) != name)
            continue;
        // The first matching binary with a non-empty oversize problem decides the result.
        if (std::string problem = binaryOversize(pathInWorkingDir(options.workingDir, listed), flashSize);
            !problem.empty())
            return problem;
    }
    return std::nullopt;
}

} // namespace quor
