/*
 * Types each customization file by its first bytes, asks the handset for that type's flash area
 * and checks that the file fits. Record files are written as they stand. CUSTOM and JAVA files are
 * first converted into a temporary record file, which is checked against the area again. The
 * result is written sector by sector and its hash is noted in the job's record. The converted file
 * is then deleted, and the list stops at the first file that fails.
 */
#include "images/CustomizationDownload.h"

#include "images/CustomizationFile.h"
#include "images/FlashFileRecord.h"
#include "images/HashedRead.h"
#include "images/SectorCompareWrite.h"
#include "images/StaleConvertedFiles.h"
#include "images/StepSupport.h"
#include "job/FileKind.h"
#include "link/Protocol.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <variant>

namespace quor {

namespace {

// The handset's answer to CMD_AREA_INFO: the address where the area starts and its size in bytes.
struct AreaInfo {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// What the first bytes and the size on disk tell of a source file; length is 0 when the end cannot
// be found.
struct SourceFacts {
    CustomizationKind kind = CustomizationKind::Unknown;
    std::uint64_t length = 0;
};

bool skippedByCustomizationStep(const std::string& name)
{
    // Only the first ".fdi" counts: "a.fdi" is skipped, while ".fdi.fdi", whose first match is at
    // 0, is taken.
    const auto at = name.find(".fdi");
    return at != std::string::npos && at > 0;
}

std::optional<SourceFacts> inspectSource(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::array<std::uint8_t, kCustomizationTagSize> tag{};
    file.read(reinterpret_cast<char*>(tag.data()), tag.size());
    const auto got = static_cast<std::size_t>(file.gcount());
    // A file shorter than the tag leaves the stream failed, and without clearing it the seek and
    // tellg would fail too; customizationKind then types such a file Unknown from the bytes that
    // were read.
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    // tellg answers -1 on failure, which becomes length 0.
    return SourceFacts{customizationKind(std::span(tag).first(got)), end > 0 ? static_cast<std::uint64_t>(end) : 0};
}

std::optional<AreaInfo> queryArea(TargetLink& link, int area)
{
    // The area index goes out as a single byte; a refused command or a missing response gives
    // none.
    if (link.sendCommand(CMD_AREA_INFO, 0, static_cast<std::uint8_t>(area)) != STATUS_OK || !link.readResponse())
        return std::nullopt;
    return AreaInfo{link.responseWord(kResponseAreaStartOffset), link.responseWord(kResponseAreaSizeOffset)};
}

std::string overflowText(std::uint32_t areaSize, std::uint64_t fileLength)
{
    char text[80];
    std::snprintf(text, sizeof text, "Overflow(Area : %d, File : %d)", static_cast<int>(areaSize),
                  static_cast<int>(static_cast<std::uint32_t>(fileLength)));
    return text;
}

std::uint64_t fileSizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

bool downloadCustomizationFile(JobRun& job, const std::string& name)
{
    job.postStatus("Initialize customization files download...");
    auto produced = customizationFlashImage(job, name, [&job](const std::string& text) { job.postStatus(text); });
    if (const auto* refusal = std::get_if<ImageRefusal>(&produced)) {
        job.postStatus(refusal->status);
        return false;
    }
    FlashImage& image = std::get<FlashImage>(produced);

    job.postStatus("Downloading " + name + "...");
    bool written = false;
    if (const auto source = image.openSource()) {
        // The bytes pass through a SHA-256 as they are written; that hash is kept only when the
        // image is the listed file itself.
        HashingSource hashed(*source, image.length());
        written = sectorCompareWrite(job, hashed, image.startAddress(), image.length(), image.total()) ==
                  SectorWrite::Written;
        // A converted file's hash was taken as it was converted.
        noteFlashFile(job, file_kind::kCustomization, name, image,
                      image.isListedFile() ? hashed.sha256() : std::nullopt);
    } else {
        job.postStatus("Fails to open " + image.fileName());
    }
    if (!written) {
        job.postProgress(0);
        job.postStatus("Fails to download " + name);
        return false;
    }
    // The name is taken before remove, for the warning; a failed delete only warns, and the
    // download still counts as done.
    const std::string convertedName = image.converted().fileName();
    if (!image.converted().remove())
        job.addWarning("Fails to delete " + convertedName);
    job.postProgress(0);
    job.postStatus(name + " downloaded successfully");
    return true;
}

} // namespace

FlashImageOrRefusal customizationFlashImage(JobRun& job, const std::string& name, const Narration& say)
{
    const auto facts = inspectSource(job.pathInWorkingDir(name));
    if (!facts)
        return ImageRefusal{"Fails to open " + name};
    const int areaIndex = customizationArea(facts->kind);
    if (areaIndex < 0)
        return ImageRefusal{"Can't handle this type of file[" + name + "]"};
    const auto area = queryArea(job.link(), areaIndex);
    if (!area)
        // The job ends here; it must not end silently.
        return ImageRefusal{"Fails to download " + name, false, "Fails to get the area of " + name};
    // The source is checked first: for a record file it is what gets written, and for the others
    // it refuses before any conversion is done.
    if (area->size < facts->length)
        return ImageRefusal{overflowText(area->size, facts->length)};
    // A record file needs no conversion: it is written straight from the working directory at the
    // area's start.
    if (facts->kind == CustomizationKind::Record)
        return FlashImage::inFile(job.pathInWorkingDir(name), facts->length, area->start);

    // Owns the converted file from its creation on: it is gone again however this ends.
    TemporaryFile converted = convertCustomizationFile(job, name, area->start, say);
    if (!converted.owns())
        return ImageRefusal{"Can't go further because the convert process fails"};
    // The records grow by 8 bytes each in conversion: what is written must fit too.
    const std::uint64_t convertedLength = fileSizeOf(converted.path().string());
    if (area->size < convertedLength)
        return ImageRefusal{overflowText(area->size, convertedLength)};
    const std::string convertedPath = converted.path().string();
    return FlashImage::inFile(convertedPath, convertedLength, area->start, std::move(converted));
}

bool takenByCustomizationStep(const std::string& listedName)
{
    return !skippedByCustomizationStep(listedName);
}

TemporaryFile convertCustomizationFile(JobRun& job, const std::string& name, std::uint32_t areaStart,
                                       const Narration& say)
{
    const auto tell = [&](const std::string& text) {
        if (say)
            say(text);
        else
            job.postStatus(text);
    };
    tell("Initializing " + name + "...");
    const std::string sourcePath = job.pathInWorkingDir(name);
    // The conversion reads the listed file whole: its hash for the job's record comes with it.
    HashingFileBuffer read(sourcePath);
    std::istream source(&read);
    if (!read.isOpen()) {
        tell("Fails to open " + name);
        return {};
    }
    std::array<std::uint8_t, kCustomizationTagSize> tag{};
    source.read(reinterpret_cast<char*>(tag.data()), tag.size());
    const auto kind = customizationKind(std::span(tag).first(static_cast<std::size_t>(source.gcount())));
    // Record and Unknown files are not converted; the caller gets an owner of nothing, with no
    // text shown.
    if (kind != CustomizationKind::Custom && kind != CustomizationKind::Java)
        return {};

    // The kernel thread id in the name keeps conversions on different threads of the same source
    // from writing one output file.
    TemporaryFile owner(convertedFilePath(sourcePath, gettid()));
    if (!owner.createHeld())
        return {};
    std::ofstream converted(owner.path(), std::ios::binary | std::ios::trunc);
    if (!converted)
        return {};
    const std::uint64_t sourceLength = fileSizeOf(sourcePath);
    // The tag was read already; what is left bounds the lengths the records may claim, and is 0
    // for a file no longer than the tag.
    const std::uint64_t bytesLeft = sourceLength > kCustomizationTagSize ? sourceLength - kCustomizationTagSize : 0;
    if (!convertCustomizationRecords(source, bytesLeft, converted, areaStart))
        return {};
    // The hash is noted only after every record has converted; when sha256 gives none, nothing is
    // noted.
    if (const auto sha256 = read.sha256())
        job.record().noteFile({file_kind::kCustomization, name, sourcePath, 0, *sha256, {}});
    // Closing flushes the buffered output; checking the stream afterwards catches a write that
    // fails only at that point.
    converted.close();
    if (!converted)
        return {};
    return owner;
}

bool downloadCustomizationFiles(JobRun& job)
{
    for (const std::string& name : job.options.cusFiles) {
        if (!takenByCustomizationStep(name))
            continue;
        // Each file is started in the record before it is tried and marked sent only on success,
        // so a failure leaves it started but not sent.
        job.record().startFile(file_kind::kCustomization, job.pathInWorkingDir(name));
        if (!downloadCustomizationFile(job, name))
            return false;
        job.record().fileSent();
    }
    return true;
}

} // namespace quor
