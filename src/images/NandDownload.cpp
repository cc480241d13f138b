#include "images/NandDownload.h"

#include "images/ImageFile.h"
#include "images/ImageProving.h"
#include "images/ImageStream.h"
#include "images/StepSupport.h"
#include "job/FileKind.h"
#include "link/Protocol.h"

#include <algorithm>
#include <array>
#include <memory>

namespace quor {

namespace {

using NandPacket = std::array<std::uint8_t, kFrameSize + kMaxNandPayload>;

// Reads the image's next `size` bytes behind the packet's header; false when the image cannot
// give them. The packet is sent only afterwards, so no packet ever carries unproven bytes.
bool fillNandPacket(ImageStream& image, NandPacket& packet, std::size_t size)
{
    TargetLink::writeDataHeader(packet, static_cast<std::uint32_t>(size), CMD_NAND_DATA);
    return image.read(std::span(packet).subspan(kFrameSize, size));
}

bool sendNandPacket(TargetLink& link, const NandPacket& packet, std::size_t size)
{
    return link.sendPacket(std::span(packet).first(kFrameSize + size)) == STATUS_OK;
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
    const std::string path = job.pathInWorkingDir(name);
    ImageFile file(path);
    if (!file.open()) {
        job.postStatus("Fails to open " + name);
        return false;
    }
    const std::uint32_t length = file.dataLength();
    // An empty image would be one empty packet and a progress over nothing; a plain file of
    // 4 GiB or more has no 32-bit length to be sent by: both are refused before reading.
    if (length == 0 || file.fullDataLength() != length)
        return failImage(job, "Fails to read " + name);
    // The whole image is proven before the NAND is initialised, and then read only through
    // its proof: a damaged stream, or a file changed since the check, leaves the NAND as it was.
    const auto proof = proofForImage(job.provenImages(), path);
    ImageFile proven(path); // looked at again as it was proven
    if (!proof || !proven.openProven(*proof) || proven.fullDataLength() != length)
        return failImage(job, "Fails to read " + name);
    job.record().noteFile({file_kind::kNandImage, name, path, 0, proof->sha256, "NAND"});
    ImageStream image(proven);
    TargetLink& link = job.link();
    if (link.sendCommand(CMD_NAND_INIT) != STATUS_OK)
        return failImage(job, "Fails to init Nand Device");

    job.postStatus("Downloading " + name + " ...");
    throwIfAborted(job);
    auto packet = std::make_unique<NandPacket>(); // reused for every packet
    for (std::uint64_t done = 0; done < length;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kMaxNandPayload));
        // Only a file changed in place during the download can fail here, and then no packet
        // carries a byte that was not proven.
        if (!fillNandPacket(image, *packet, size))
            return failImage(job, "Fails to read " + name);
        if (!sendNandPacket(link, *packet, size))
            return failImage(job, "Fails to write on Nand Device");
        job.record().countBytesSent(size);
        done += size;
        postPercent(job, done, length);
        if (done == length)
            break;
        throwIfAborted(job);
    }
    job.postStatus(name + " is downloaded succesfully");
    job.postProgress(0);
    return true;
}

bool downloadNandImages(JobRun& job)
{
    for (const std::string& name : job.options.nandFiles) {
        job.record().startFile(file_kind::kNandImage, job.pathInWorkingDir(name));
        if (!downloadNandImage(job, name))
            return false;
        job.record().fileSent();
    }
    return true;
}

} // namespace quor
