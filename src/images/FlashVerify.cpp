#include "images/FlashVerify.h"

#include "images/BinaryDownload.h"
#include "images/CustomizationDownload.h"
#include "images/FdiDownload.h"
#include "images/FlashImage.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"
#include "job/JobRun.h"
#include "settings/HexNumber.h"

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

class VerifyPass {
  public:
    explicit VerifyPass(JobRun& job) : job_(job) {}

    void noReadBack(const std::string& name, const std::string& what)
    {
        const std::string reason = what + " cannot be read back from the handset";
        job_.postStatus(name + " is not verified: " + reason);
        job_.postVerdict(FileVerdict{name, VerifyResult::NoReadBack, {}, reason});
    }

    // `produce` makes the bytes exactly as the download does. `name` is the file as the
    // texts show it, `listed` as the list holds it.
    void compare(const std::string& name, const std::string& listed,
                 const std::function<FlashImageOrRefusal()>& produce)
    {
        ++compared_;
        job_.postProgress(0);
        job_.postStatus("Verifying " + name + " ...");
        FileVerdict verdict = compareWithFlash(listed, name, produce());
        job_.postProgress(0);
        job_.postStatus(verdictText(name, verdict));
        if (verdict.result != VerifyResult::Verified)
            ++mismatched_;
        job_.postVerdict(std::move(verdict));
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
    FileVerdict compareWithFlash(const std::string& listed, const std::string& name, FlashImageOrRefusal produced)
    {
        if (const auto* refusal = std::get_if<ImageRefusal>(&produced))
            return FileVerdict{listed, VerifyResult::Failed, {}, refusal->reason()};
        const FlashImage& image = std::get<FlashImage>(produced);
        const auto source = image.openSource();
        if (!source)
            return FileVerdict{listed, VerifyResult::Failed, {}, "Fails to open " + image.fileName()};
        SectorComparison comparison =
            sectorCompareVerify(job_, *source, image.startAddress(), image.length(), image.total());
        if (!comparison.complete)
            return FileVerdict{listed, VerifyResult::Failed, std::move(comparison.differingSectors),
                               "Fails to verify " + name};
        if (!comparison.differingSectors.empty())
            return FileVerdict{listed, VerifyResult::Differs, std::move(comparison.differingSectors)};
        return FileVerdict{listed, VerifyResult::Verified};
    }

    static std::string verdictText(const std::string& name, const FileVerdict& verdict)
    {
        switch (verdict.result) {
        case VerifyResult::Verified:
            return name + " is verified";
        case VerifyResult::Differs:
            return differsText(name, verdict.differingSectors);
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
        pass.noReadBack(name, "EEPROM parameters");
    for (const std::string& name : options.binFiles)
        pass.compare(name, name, [&] { return binaryFlashImage(job, job.pathInWorkingDir(name)); });
    for (const std::string& name : options.cusFiles)
        if (takenByCustomizationStep(name))
            pass.compare(name, name, [&] { return customizationFlashImage(job, name, [](const std::string&) {}); });
    for (const std::string& listed : options.cusFiles) {
        if (!takenByFdiStep(listed))
            continue;
        const std::string name = fdiShownName(listed);
        pass.compare(name, listed, [&] { return fdiFlashImage(job, listed, name); });
    }
    for (const std::string& name : options.nandFiles)
        pass.noReadBack(name, "NAND images");
    return pass.finish();
}

} // namespace quor
