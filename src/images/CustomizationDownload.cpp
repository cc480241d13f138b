#include "images/CustomizationDownload.h"

#include "images/CustomizationFile.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"
#include "link/Protocol.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace quor {

namespace {

struct AreaInfo {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

struct SourceFacts {
    CustomizationKind kind = CustomizationKind::Unknown;
    std::uint64_t length = 0;
};

bool skippedByCustomizationStep(const std::string& name)
{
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
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    return SourceFacts{customizationKind(std::span(tag).first(got)), end > 0 ? static_cast<std::uint64_t>(end) : 0};
}

std::optional<AreaInfo> queryArea(TargetLink& link, int area)
{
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

// Writes the named file of the working folder into the area; false when it cannot be read
// or the handset refuses it.
bool writeIntoArea(JobRun& job, const std::string& fileName, std::uint32_t areaStart)
{
    std::ifstream file(job.pathInWorkingDir(fileName), std::ios::binary);
    if (!file) {
        job.postStatus("Fails to open " + fileName);
        return false;
    }
    const std::uint64_t length = fileSizeOf(job.pathInWorkingDir(fileName));
    FileSource source(file);
    return sectorCompareWrite(job, source, areaStart, length, length);
}

bool downloadCustomizationFile(JobRun& job, const std::string& name)
{
    job.postStatus("Initialize customization files download...");
    const auto facts = inspectSource(job.pathInWorkingDir(name));
    if (!facts) {
        job.postStatus("Fails to open " + name);
        return false;
    }
    const int areaIndex = customizationArea(facts->kind);
    if (areaIndex < 0) {
        job.postStatus("Can't handle this type of file[" + name + "]");
        return false;
    }
    const auto area = queryArea(job.link(), areaIndex);
    if (!area) {
        job.postStatus("Fails to download " + name); // the job ends here; it must not end silently
        return false;
    }
    if (area->size < facts->length) {
        job.postStatus(overflowText(area->size, facts->length));
        return false;
    }

    // Owns the converted file from its creation on: it is gone again however this ends.
    TemporaryFile converted;
    std::string downloadName = name;
    if (facts->kind != CustomizationKind::Record) {
        converted = convertCustomizationFile(job, name, area->start);
        if (!converted.owns()) {
            job.postStatus("Can't go further because the convert process fails");
            return false;
        }
        downloadName = converted.fileName();
        // The records grow by 8 bytes each in conversion: what is written must fit too.
        const std::uint64_t convertedLength = fileSizeOf(converted.path().string());
        if (area->size < convertedLength) {
            job.postStatus(overflowText(area->size, convertedLength));
            return false;
        }
    }

    job.postStatus("Downloading " + name + "...");
    if (!writeIntoArea(job, downloadName, area->start)) {
        job.postProgress(0);
        job.postStatus("Fails to download " + name);
        return false;
    }
    const std::string convertedName = converted.fileName();
    if (!converted.remove())
        job.addWarning("Fails to delete " + convertedName);
    job.postProgress(0);
    job.postStatus(name + " downloaded successfully");
    return true;
}

} // namespace

TemporaryFile convertCustomizationFile(JobRun& job, const std::string& name, std::uint32_t areaStart)
{
    job.postStatus("Initializing " + name + "...");
    const std::string sourcePath = job.pathInWorkingDir(name);
    std::ifstream source(sourcePath, std::ios::binary);
    if (!source) {
        job.postStatus("Fails to open " + name);
        return {};
    }
    std::array<std::uint8_t, kCustomizationTagSize> tag{};
    source.read(reinterpret_cast<char*>(tag.data()), tag.size());
    const auto kind = customizationKind(std::span(tag).first(static_cast<std::size_t>(source.gcount())));
    if (kind != CustomizationKind::Custom && kind != CustomizationKind::Java)
        return {};

    TemporaryFile owner(sourcePath + ".flash.thread" + std::to_string(gettid()));
    std::ofstream converted(owner.path(), std::ios::binary | std::ios::trunc);
    if (!converted)
        return {};
    const std::uint64_t sourceLength = fileSizeOf(sourcePath);
    const std::uint64_t bytesLeft = sourceLength > kCustomizationTagSize ? sourceLength - kCustomizationTagSize : 0;
    if (!convertCustomizationRecords(source, bytesLeft, converted, areaStart))
        return {};
    converted.close();
    if (!converted)
        return {};
    return owner;
}

bool downloadCustomizationFiles(JobRun& job)
{
    for (const std::string& name : job.options.cusFiles) {
        if (skippedByCustomizationStep(name))
            continue;
        if (!downloadCustomizationFile(job, name))
            return false;
    }
    return true;
}

} // namespace quor
