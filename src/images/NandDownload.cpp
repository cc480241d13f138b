#include "images/NandDownload.h"

#include "images/ByteBuffer.h"
#include "images/ImageFile.h"
#include "images/InflateImage.h"
#include "images/PacketPlan.h"
#include "images/StepSupport.h"
#include "link/Protocol.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace quor {

namespace {

std::optional<ByteBuffer> loadNandImage(ImageFile& image)
{
    if (image.isPacked())
        return inflateImage(image);
    auto buffer = ByteBuffer::allocate(image.dataLength());
    if (!buffer || image.read(buffer->span()) != image.dataLength())
        return std::nullopt;
    return buffer;
}

using NandPacket = std::array<std::uint8_t, kFrameSize + kMaxNandPayload>;

bool sendNandPiece(TargetLink& link, NandPacket& packet, std::span<const std::uint8_t> piece)
{
    TargetLink::writeDataHeader(packet, static_cast<std::uint32_t>(piece.size()), CMD_NAND_DATA);
    std::copy(piece.begin(), piece.end(), packet.begin() + static_cast<std::ptrdiff_t>(kFrameSize));
    return link.sendPacket(std::span(packet).first(kFrameSize + piece.size())) == STATUS_OK;
}

bool failImage(JobRun& job, const std::string& text)
{
    job.postStatus(text);
    job.postProgress(0);
    return false;
}

} // namespace

bool readNandInfo(JobRun& job)
{
    if (job.options.nandFiles.empty())
        return true;
    TargetLink& link = job.link();
    // A response that cannot be read fails as loudly as a refusal: otherwise the job would end
    // on the previous file's "downloaded successfully" with no NAND image written.
    if (link.sendCommand(CMD_NAND_INFO) != STATUS_OK || !link.readResponse()) {
        job.postStatus("Fails to get Nand Device Info");
        return false;
    }
    if (!job.windowExists())
        return false;
    job.sendInfoText(REPORT_NAND_INFO, link.payloadText());
    return true;
}

bool downloadNandImage(JobRun& job, const std::string& name)
{
    job.postProgress(0);
    job.postStatus("Initializing Nand Download ...");
    ImageFile file(job.pathInWorkingDir(name));
    if (!file.open()) {
        job.postStatus("Fails to open " + name);
        return false;
    }
    const std::uint32_t length = file.dataLength();
    // An empty image would be one empty packet and a progress over nothing; a plain file of
    // 4 GiB or more has no 32-bit length to be sent by: both are refused before loading.
    const bool loadable = length != 0 && file.fullDataLength() == length;
    auto image = loadable ? loadNandImage(file) : std::nullopt;
    if (!image)
        return failImage(job, "Fails to read " + name);
    TargetLink& link = job.link();
    if (link.sendCommand(CMD_NAND_INIT) != STATUS_OK)
        return failImage(job, "Fails to init Nand Device");

    job.postStatus("Downloading " + name + " ...");
    throwIfAborted(job);
    const auto bytes = image->span().first(length);
    auto packet = std::make_unique<NandPacket>(); // reused for every packet
    for (const Piece& piece : splitIntoPieces(length, kMaxNandPayload)) {
        if (!sendNandPiece(link, *packet, bytes.subspan(static_cast<std::size_t>(piece.offset), piece.size)))
            return failImage(job, "Fails to write on Nand Device");
        const std::uint64_t done = piece.offset + piece.size;
        postPercent(job, done, length);
        if (done == length) {
            image.reset();
            job.postStatus(name + " is downloaded succesfully");
            job.postProgress(0);
            return true;
        }
        throwIfAborted(job);
    }
    return true; // not reached: the last piece ends the image
}

bool downloadNandImages(JobRun& job)
{
    for (const std::string& name : job.options.nandFiles)
        if (!downloadNandImage(job, name))
            return false;
    return true;
}

} // namespace quor
