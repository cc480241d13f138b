#include "images/BinaryDownload.h"

#include "base/HexNumber.h"
#include "images/BinaryTransfer.h"
#include "images/ImageFile.h"
#include "images/ImageProving.h"
#include "images/ImageStream.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"
#include "job/FileKind.h"
#include "link/Protocol.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace quor {

namespace {

// The download goes on whatever the handset answers to the finalize commands; a refusal is
// kept for the end of the job, where it says that the image may not stand as written.
void finalizeBinary(JobRun& job, const std::string& name, std::uint32_t length)
{
    TargetLink& link = job.link();
    const auto keepRefusal = [&](std::uint8_t code, std::uint8_t status) {
        if (status != STATUS_OK)
            job.addWarning(name + ": finalize command " + std::to_string(code) + " fails (answer " +
                           std::to_string(status) + ")");
    };
    keepRefusal(CMD_FINALIZE_FIRST, link.sendCommand(CMD_FINALIZE_FIRST));
    keepRefusal(CMD_IMAGE_LENGTH, link.sendCommand(CMD_IMAGE_LENGTH, 0, 0, length));
    keepRefusal(CMD_FMS_INIT, link.sendCommand(CMD_FMS_INIT, 0, 1));
    keepRefusal(CMD_FINALIZE_LAST, link.sendCommand(CMD_FINALIZE_LAST));
}

bool failDownload(JobRun& job, const std::string& name)
{
    job.postProgress(0);
    job.postStatus("Fails To download " + name);
    return false;
}

} // namespace

FlashImageOrRefusal binaryFlashImage(JobRun& job, const std::string& path, std::shared_ptr<const ImageProof> proof)
{
    const std::string name = fileNameOf(path);
    ImageFile image(path);
    if (!image.open())
        return ImageRefusal{"Fails to open " + name};
    if (!image.isDownloadable())
        return ImageRefusal{name + " is not a downloadable binary"};
    if (image.fullDataLength() == 0)
        return ImageRefusal{"Fails to read " + name};
    // Before anything is read: an image the flash cannot hold (a plain file of 4 GiB and more
    // among them) would only be refused sector by sector past the flash's end.
    if (!fitsFlash(job.flashWriteBound(), 0, image.fullDataLength() + BinaryTransfer::kChecksumSize))
        return ImageRefusal{"Fails To download " + name, true, name + " does not fit the flash"};
    // The image is inflated (or read) as the sectors ask for it.
    return FlashImage::binary(path, image.dataLength(), std::move(proof));
}

namespace {

// False, with the refusal's texts posted.
bool refuse(JobRun& job, const std::string& name, const ImageRefusal& refusal)
{
    if (refusal.doesNotFit)
        return failDownload(job, name);
    job.postStatus(refusal.status);
    return false;
}

} // namespace

bool downloadBinary(JobRun& job, const std::string& path)
{
    const std::string name = fileNameOf(path);
    std::uint32_t length = 0;
    {
        auto produced = binaryFlashImage(job, path);
        if (const auto* refusal = std::get_if<ImageRefusal>(&produced))
            return refuse(job, name, *refusal);
        // No byte of an image goes out before all of it is proven: a damaged stream, or a file
        // changed since the check, fails here with the flash as it was.
        auto proof = proofForImage(job.provenImages(), path);
        if (!proof) {
            job.postStatus("Fails to read " + name);
            return false;
        }
        const std::string sha256 = proof->sha256;
        // Looked at again as the file was proven; its identity is checked when it is opened.
        produced = binaryFlashImage(job, path, std::make_shared<const ImageProof>(std::move(*proof)));
        if (const auto* refusal = std::get_if<ImageRefusal>(&produced))
            return refuse(job, name, *refusal);
        const FlashImage& image = std::get<FlashImage>(produced);
        job.record().noteFile(
            {file_kind::kFlashBinary, name, path, 0, sha256, "flash " + formatHex32(image.startAddress())});
        length = static_cast<std::uint32_t>(image.total());
        const auto source = image.openSource();
        if (!source) {
            job.postStatus("Fails to read " + name);
            return false;
        }
        switch (sectorCompareWrite(job, *source, image.startAddress(), image.length(), image.total())) {
        case SectorWrite::Written:
            break;
        case SectorWrite::SourceFailed:
            job.postProgress(0);
            job.postStatus("Fails to read " + name);
            return false;
        case SectorWrite::Failed:
            return failDownload(job, name);
        }
    }
    job.postProgress(0);
    job.postStatus("Finalize binary download ...");
    finalizeBinary(job, name, length);
    job.postStatus(name + " is downloaded successfully");
    return true;
}

bool downloadBinaries(JobRun& job)
{
    for (const std::string& name : job.options.binFiles) {
        job.postStatus("Downloading " + name + " ...");
        const std::string path = job.pathInWorkingDir(name);
        job.record().startFile(file_kind::kFlashBinary, path);
        if (!downloadBinary(job, path))
            return false;
        job.record().fileSent();
    }
    return true;
}

} // namespace quor
