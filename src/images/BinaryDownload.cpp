#include "images/BinaryDownload.h"

#include "images/BinaryChecksum.h"
#include "images/ByteBuffer.h"
#include "images/ImageFile.h"
#include "images/InflateImage.h"
#include "images/SectorCompareWrite.h"
#include "images/StepSupport.h"
#include "link/Protocol.h"

#include <optional>

namespace quor {

namespace {

constexpr std::size_t kChecksumSize = 4;

// The image with room for its checksum word behind it; none when it cannot be read whole.
std::optional<ByteBuffer> loadBinary(ImageFile& image)
{
    const std::uint32_t length = image.dataLength();
    if (image.isPacked())
        return inflateImage(image);
    auto buffer = ByteBuffer::allocate(std::size_t{length} + kChecksumSize);
    if (!buffer || image.read(buffer->span().first(length)) != length)
        return std::nullopt;
    return buffer;
}

void finalizeBinary(TargetLink& link, std::uint32_t length)
{
    // The handset's answers to the finalize commands carry nothing the download acts on.
    link.sendCommand(CMD_FINALIZE_FIRST);
    link.sendCommand(CMD_IMAGE_LENGTH, 0, 0, length);
    link.sendCommand(CMD_FMS_INIT, 0, 1);
    link.sendCommand(CMD_FINALIZE_LAST);
}

} // namespace

bool downloadBinary(JobRun& job, const std::string& path)
{
    const std::string name = fileNameOf(path);
    ImageFile image(path);
    if (!image.open()) {
        job.postStatus("Fails to open " + name);
        return false;
    }
    if (!image.isDownloadable()) {
        job.postStatus(name + " is not a downloadable binary");
        return false;
    }
    const std::uint32_t length = image.dataLength();
    {
        auto buffer = loadBinary(image);
        if (!buffer || length == 0) {
            job.postStatus("Fails to read " + name);
            return false;
        }
        placeChecksum(buffer->span(), length);
        MemorySource source(buffer->span().first(std::size_t{length} + kChecksumSize));
        if (!sectorCompareWrite(job, source, 0, std::uint64_t{length} + kChecksumSize, length)) {
            job.postProgress(0);
            job.postStatus("Fails To download " + name);
            return false;
        }
    }
    job.postProgress(0);
    job.postStatus("Finalize binary download ...");
    finalizeBinary(job.link(), length);
    job.postStatus(name + " is downloaded successfully");
    return true;
}

bool downloadBinaries(JobRun& job)
{
    for (const std::string& name : job.options.binFiles) {
        job.postStatus("Downloading " + name + " ...");
        if (!downloadBinary(job, job.pathInWorkingDir(name)))
            return false;
    }
    return true;
}

} // namespace quor
