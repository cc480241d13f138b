#include "images/FlashVerify.h"

#include "base/HexNumber.h"
#include "images/BinaryDownload.h"
#include "images/CustomizationDownload.h"
#include "images/FdiDownload.h"
#include "images/FlashFileRecord.h"
#include "images/FlashImage.h"
#include "images/HashedRead.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"
#include "job/FileKind.h"
#include "job/JobRun.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace quor {

namespace {

// A status line names this many differing sectors at most; the verdict holds them all.
constexpr std::size_t kSectorsNamed = 8;

std::string differsText(const std::string& name, const std::vector<std::uint32_t>& sectors)
{
    std::string text =
        name + (sectors.size() == 1 ? " differs from the flash in sector " : " differs from the flash in sectors ");
    for (std::size_t i = 0; i < sectors.size() && i < kSectorsNamed; ++i)
        text += (i == 0 ? "" : ", ") + formatHex32(sectors[i]);
    if (sectors.size() > kSectorsNamed)
        text += " and " + std::to_string(sectors.size() - kSectorsNamed) + " more";
    return text;
}

// One flash file of the job with the bytes the download would write for it.
struct FlashFile {
    const char* kind;   // as the job's record has it
    std::string name;   // as the texts show it
    std::string listed; // as the list holds it
    FlashImageOrRefusal produced;

    const FlashImage* image() const { return std::get_if<FlashImage>(&produced); }
};

// Where the flash holds what a file wrote: from its address to the end of the sector its last
// byte falls in, since the write pads that sector with 0xFF. Without regions to tell the sector,
// the file's own bytes.
AddressRange writtenRange(const JobRun& job, const FlashImage& image)
{
    const std::uint64_t from = image.startAddress();
    const std::uint64_t end = from + image.length();
    if (image.length() == 0)
        return {from, end};
    return {from, job.flashGeometry().sectorEnd(end - 1).value_or(end)};
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

class VerifyPass {
public:
    explicit VerifyPass(JobRun& job) : job_(job) {}

    void noReadBack(const char* kind, const std::string& name, const std::string& what)
    {
        const std::string reason = what + " cannot be read back from the handset";
        job_.postStatus(name + " is not verified: " + reason);
        FileVerdict verdict{name, VerifyResult::NoReadBack, {}, reason};
        job_.record().noteVerdict(kind, job_.pathInWorkingDir(name), verdict, {});
        job_.postVerdict(std::move(verdict));
    }

    // The flash is compared with what the whole job meant to leave there: the files laid over
    // each other in sending order. A file is compared only where no later one writes over it.
    void compareAll(const std::vector<FlashFile>& files)
    {
        std::vector<AddressRange> written(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            if (const FlashImage* image = files[i].image())
                written[i] = writtenRange(job_, *image);
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::vector<AddressRange> later;
            std::vector<std::string> laterNames;
            std::vector<std::string> laterListed;
            for (std::size_t j = i + 1; j < files.size(); ++j)
                if (files[j].image() && written[j].to > written[j].from) {
                    later.push_back(written[j]);
                    laterNames.push_back(files[j].name);
                    laterListed.push_back(files[j].listed);
                }
            compare(files[i], later, laterNames, laterListed);
        }
    }

    bool finish()
    {
        if (compared_ == 0)
            job_.postStatus("No flash file to verify");
        else if (mismatched_ == 0)
            job_.postStatus("Flash files are verified successfully");
        else
            job_.postStatus("Verify fails on " + std::to_string(mismatched_) + " of " + std::to_string(compared_) +
                            " files");
        return mismatched_ == 0;
    }

private:
    void compare(const FlashFile& file, const std::vector<AddressRange>& later,
                 const std::vector<std::string>& laterNames, const std::vector<std::string>& laterListed)
    {
        ++compared_;
        job_.postProgress(0);
        job_.postStatus("Verifying " + file.name + " ...");
        FileVerdict verdict = compareWithFlash(file, later, laterNames);
        job_.postProgress(0);
        job_.postStatus(verdictText(file.name, verdict));
        if (verdict.result != VerifyResult::Verified && verdict.result != VerifyResult::Overwritten)
            ++mismatched_;
        // The record names files as listed; the texts, as they show them.
        job_.record().noteVerdict(file.kind, job_.pathInWorkingDir(file.listed), verdict,
                                  verdict.result == VerifyResult::Overwritten
                                      ? overwriters(*file.image(), later, laterListed)
                                      : std::vector<std::string>{});
        job_.postVerdict(std::move(verdict));
    }

    FileVerdict compareWithFlash(const FlashFile& file, const std::vector<AddressRange>& later,
                                 const std::vector<std::string>& laterNames)
    {
        if (const auto* refusal = std::get_if<ImageRefusal>(&file.produced))
            return FileVerdict{file.listed, VerifyResult::Failed, {}, refusal->reason()};
        const FlashImage& image = *file.image();
        if (const auto over = overwriters(image, later, laterNames); !over.empty())
            return FileVerdict{file.listed, VerifyResult::Overwritten, {}, {}, over};
        const auto source = image.openSource();
        if (!source)
            return FileVerdict{file.listed, VerifyResult::Failed, {}, "Fails to open " + image.fileName()};
        HashingSource hashed(*source, image.length());
        SectorComparison comparison =
            sectorCompareVerify(job_, hashed, image.startAddress(), image.length(), image.total(), later);
        noteFlashFile(job_, file.kind, file.listed, image, image.isListedFile() ? hashed.sha256() : std::nullopt);
        if (!comparison.complete)
            return FileVerdict{file.listed, VerifyResult::Failed, std::move(comparison.differingSectors),
                               "Fails to verify " + file.name};
        if (!comparison.differingSectors.empty())
            return FileVerdict{file.listed, VerifyResult::Differs, std::move(comparison.differingSectors)};
        return FileVerdict{file.listed, VerifyResult::Verified};
    }

    // The later files that together write over every byte of the image, or none when some of
    // it is left.
    static std::vector<std::string> overwriters(const FlashImage& image, const std::vector<AddressRange>& later,
                                                const std::vector<std::string>& laterNames)
    {
        const std::uint64_t end = std::uint64_t{image.startAddress()} + image.length();
        if (coveredRunEnd(later, image.startAddress(), end) < end)
            return {};
        std::vector<std::string> names;
        for (std::size_t j = 0; j < later.size(); ++j)
            if (later[j].from < end && later[j].to > image.startAddress())
                names.push_back(laterNames[j]);
        return names;
    }

    static std::string verdictText(const std::string& name, const FileVerdict& verdict)
    {
        switch (verdict.result) {
        case VerifyResult::Verified:
            return name + " is verified";
        case VerifyResult::Differs:
            return differsText(name, verdict.differingSectors);
        case VerifyResult::Overwritten:
            return name + " is overwritten by " + joined(verdict.overwrittenBy);
        default:
            return verdict.reason;
        }
    }

    JobRun& job_;
    int compared_ = 0;
    int mismatched_ = 0;
};

} // namespace

bool verifyFlash(JobRun& job)
{
    VerifyPass pass(job);
    const JobOptions& options = job.options;
    for (const std::string& name : options.e2pFiles)
        pass.noReadBack(file_kind::kParameters, name, "EEPROM parameters");
    // Every file's bytes are made first (a customization file's area asked of the handset), so
    // that each is compared knowing which later files write over it.
    std::vector<FlashFile> files;
    for (const std::string& name : options.binFiles)
        files.push_back({file_kind::kFlashBinary, name, name, binaryFlashImage(job, job.pathInWorkingDir(name))});
    for (const std::string& name : options.cusFiles)
        if (takenByCustomizationStep(name))
            files.push_back(
                {file_kind::kCustomization, name, name, customizationFlashImage(job, name, [](const std::string&) {})});
    for (const std::string& listed : options.cusFiles) {
        if (!takenByFdiStep(listed))
            continue;
        const std::string name = fdiShownName(listed);
        files.push_back({file_kind::kFdiImage, name, listed, fdiFlashImage(job, listed, name)});
    }
    pass.compareAll(files);
    for (const std::string& name : options.nandFiles)
        pass.noReadBack(file_kind::kNandImage, name, "NAND images");
    return pass.finish();
}

} // namespace quor
