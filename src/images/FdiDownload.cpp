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
#include <utility>
#include <variant>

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
    bool written = false;
    {
        auto produced = fdiFlashImage(job, listedName, name);
        if (const auto* refusal = std::get_if<ImageRefusal>(&produced)) {
            if (!refusal->doesNotFit) {
                job.postStatus(refusal->status);
                return false;
            }
        } else {
            const FlashImage& image = std::get<FlashImage>(produced);
            const auto source = image.openSource();
            written = sectorCompareWrite(job, *source, image.startAddress(), image.length(), image.total());
        }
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

FlashImageOrRefusal fdiFlashImage(JobRun& job, const std::string& listedName, const std::string& name)
{
    const auto address = fdiStartAddress(name);
    if (!address)
        return ImageRefusal{"Invalid FDI file name"};
    const std::string path = job.pathInWorkingDir(listedName);
    if (!imageFitsFlash(job, path, *address))
        return ImageRefusal{"Fails To download " + name, true, name + " does not fit the flash"};
    ImageBuffer image;
    if (!image.load(path))
        return ImageRefusal{"Fails to open FDI image file"};
    return FlashImage::inMemory(image.release(), *address);
}

bool takenByFdiStep(const std::string& listedName)
{
    return !skippedByFdiStep(lowerCased(listedName));
}

std::string fdiShownName(const std::string& listedName)
{
    return lowerCased(listedName);
}

bool downloadFdiImages(JobRun& job)
{
    for (const std::string& listed : job.options.cusFiles) {
        if (!takenByFdiStep(listed))
            continue;
        if (!downloadFdiImage(job, listed, fdiShownName(listed)))
            return false;
    }
    return true;
}

} // namespace quor
