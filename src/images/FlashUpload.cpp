#include "images/FlashUpload.h"

#include "images/StepSupport.h"
#include "link/Protocol.h"

#include <algorithm>
#include <fstream>

namespace quor {

namespace {

struct UploadRange {
    std::uint32_t address = 0;
    std::uint64_t count = 0;
};

UploadRange uploadRange(JobRun& job)
{
    if (job.options.uploadWhole)
        return {0, job.flash().flashRomSize.load()};
    return {job.options.uploadStartAddress, job.options.uploadSize};
}

std::string uploadPath(const JobOptions& options)
{
    return options.uploadDirectory + "/" + options.uploadFileName;
}

// One chunk of flash into the file; false when the handset does not deliver exactly
// `count` bytes or the file does not take them.
bool uploadChunk(TargetLink& link, std::ofstream& file, std::uint32_t address, std::uint32_t count)
{
    if (link.sendCommand(CMD_FLASH_READ, address, 0, count) != STATUS_OK || !link.readResponse() ||
        link.payloadLength() != count)
        return false;
    const auto bytes = link.payload().first(count);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool failUpload(JobRun& job)
{
    job.postProgress(0);
    job.postStatus("Fails to upload");
    return false;
}

} // namespace

bool uploadFlash(JobRun& job)
{
    std::ofstream file(uploadPath(job.options), std::ios::binary | std::ios::trunc);
    if (!file) {
        job.postStatus("Fails to open " + job.options.uploadFileName);
        return false;
    }
    const UploadRange range = uploadRange(job);
    job.postProgress(0);
    job.postStatus("Uploading flash ...");

    std::uint32_t address = range.address;
    std::uint64_t done = 0;
    while (done < range.count) {
        throwIfAborted(job); // the file closes on the way out, with what was written so far
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.count - done, kMaxPayload));
        if (!uploadChunk(job.link(), file, address, count))
            return failUpload(job);
        address += count;
        done += count;
        postPercent(job, done, range.count);
    }
    // Bytes still buffered reach the disk only at close: a failure there is a failed upload.
    file.close();
    if (!file)
        return failUpload(job);
    job.postProgress(0);
    job.postStatus("flash data is uploaded successfully");
    return true;
}

} // namespace quor
