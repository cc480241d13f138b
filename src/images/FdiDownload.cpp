/*
 * Writes the FDI images named in the customization list to flash unchanged, each at a fixed
 * address chosen by a substring of its lower-cased name. downloadFdiImages walks the list in order
 * and keeps the names takenByFdiStep accepts. For each one, fdiFlashImage produces the bytes,
 * which pass through a hashing source into sectorCompareWrite before the file and its hash are
 * noted in the record. The verify pass calls the same three public functions, so it compares
 * exactly what this step writes.
 */
#include "images/FdiDownload.h"

#include "images/FlashFileRecord.h"
#include "images/HashedRead.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"
#include "job/FileKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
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
    // Each char is converted to unsigned char before std::tolower, because passing a negative char
    // value to it is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool skippedByFdiStep(const std::string& lowerName)
{
    // A name is skipped only when ".cus" appears after its first character. "a.cus" is found at 1
    // and skipped, while ".cus.fdi" is found at 0 and stays with this step.
    const auto at = lowerName.find(".cus");
    return at != std::string::npos && at > 0;
}

// `listedName` opens the file (names keep their case on disk); `name` is the lower-cased
// name that classifies it and that the texts show. The image is read as the sectors ask for it.
bool downloadFdiImage(JobRun& job, const std::string& listedName, const std::string& name)
{
    job.postProgress(0);
    job.postStatus("Downloading " + name + " ...");
    SectorWrite written = SectorWrite::Failed;
    {
        // produced lives only in this block, so the image and any source opened from it are
        // released before the closing status is posted.
        auto produced = fdiFlashImage(job, listedName, name);
        if (const auto* refusal = std::get_if<ImageRefusal>(&produced)) {
            // A refusal for not fitting the flash is not posted here: written stays Failed, and
            // the switch below posts the generic download failure.
            if (!refusal->doesNotFit) {
                job.postStatus(refusal->status);
                return false;
            }
        } else {
            const FlashImage& image = std::get<FlashImage>(produced);
            if (const auto source = image.openSource()) {
                HashingSource hashed(*source, image.length());
                written = sectorCompareWrite(job, hashed, image.startAddress(), image.length(), image.total());
                // The file is noted whether or not the write succeeded; its hash is present only
                // if the walk took every byte of the file.
                noteFlashFile(job, file_kind::kFdiImage, listedName, image, hashed.sha256());
            } else {
                written = SectorWrite::SourceFailed;
            }
        }
    }
    job.postProgress(0);
    switch (written) {
    case SectorWrite::Written:
        job.postStatus(name + " is downloaded successfully");
        return true;
    case SectorWrite::SourceFailed:
        job.postStatus("Fails to open FDI image file");
        return false;
    case SectorWrite::Failed:
        break;
    }
    job.postStatus("Fails To download " + name);
    return false;
}

} // namespace

std::optional<std::uint32_t> fdiStartAddress(const std::string& lowerName)
{
    // The first match in table order wins, so "cus.fdi.sys.fdi" gets 0x01000000.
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
    std::error_code error;
    const std::uint64_t length = std::filesystem::file_size(path, error);
    // A missing file, an empty file and a file that cannot be opened all give the same refusal.
    if (error || length == 0 || !std::ifstream(path, std::ios::binary))
        return ImageRefusal{"Fails to open FDI image file"};
    // Told from the file's size: an image the flash cannot hold from its address is never read.
    if (!fitsFlash(job.flashWriteBound(), *address, length))
        return ImageRefusal{"Fails To download " + name, true, name + " does not fit the flash"};
    return FlashImage::inFile(path, length, *address);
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
        // The record entry opens before the download and is closed by fileSent only on success. A
        // failure returns at once, leaving later names untried.
        job.record().startFile(file_kind::kFdiImage, job.pathInWorkingDir(listed));
        if (!downloadFdiImage(job, listed, fdiShownName(listed)))
            return false;
        job.record().fileSent();
    }
    return true;
}

} // namespace quor
