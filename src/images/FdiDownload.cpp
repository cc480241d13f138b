#include "images/FdiDownload.h"

#include "images/ImageBuffer.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quor {

namespace {

struct FdiAddress {
    std::string_view nameContains;
    std::uint32_t address;
};

// Searched in order; the first match wins.
constexpr std::array<FdiAddress, 3> kFdiAddresses{{
    {"cus.fdi", 0x01000000},
    {"sys.fdi", 0x01600000},
    {"mmi.fdi", 0x01A00000},
}};

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool skippedByFdiStep(const std::string& lowerName)
{
    const auto at = lowerName.find(".cus");
    return at != std::string::npos && at > 0;
}

// Told from the file's size, before the image is loaded: one the flash cannot hold from its
// address is never read in. A file whose size cannot be had is left to the load to refuse.
bool imageFitsFlash(JobRun& job, const std::string& path, std::uint32_t address)
{
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    return error || fitsFlash(job.flash().flashRomSize.load(), address, size);
}

// `listedName` opens the file (names keep their case on disk); `name` is the lower-cased
// name that classifies it and that the texts show.
bool downloadFdiImage(JobRun& job, const std::string& listedName, const std::string& name)
{
    job.postProgress(0);
    job.postStatus("Downloading " + name + " ...");
    const auto address = fdiStartAddress(name);
    if (!address) {
        job.postStatus("Invalid FDI file name");
        return false;
    }
    const std::string path = job.pathInWorkingDir(listedName);
    bool written = false;
    if (imageFitsFlash(job, path, *address)) {
        ImageBuffer image;
        if (!image.load(path)) {
            job.postStatus("Fails to open FDI image file");
            return false;
        }
        MemorySource source(image.data());
        written = sectorCompareWrite(job, source, *address, image.length(), image.length());
    }
    job.postProgress(0);
    job.postStatus(written ? name + " is downloaded successfully" : "Fails To download " + name);
    return written;
}

} // namespace

std::optional<std::uint32_t> fdiStartAddress(const std::string& lowerName)
{
    for (const FdiAddress& rule : kFdiAddresses)
        if (lowerName.find(rule.nameContains) != std::string::npos)
            return rule.address;
    return std::nullopt;
}

bool downloadFdiImages(JobRun& job)
{
    for (const std::string& listed : job.options.cusFiles) {
        const std::string name = lowerCased(listed);
        if (skippedByFdiStep(name))
            continue;
        if (!downloadFdiImage(job, listed, name))
            return false;
    }
    return true;
}

} // namespace quor
