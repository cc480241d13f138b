/*
 * Reads flash from the handset with CMD_FLASH_READ in chunks of at most kMaxPayload bytes and
 * appends each chunk to an UploadFile. It reads either the whole ROM or the range the options
 * name. Any refused, unanswered or short read, and any refused write or finish, goes through
 * failUpload. failUpload abandons the file and turns the reason into a warning.
 */
#include "images/FlashUpload.h"

#include "base/HexNumber.h"
#include "images/StepSupport.h"
#include "images/UploadFile.h"
#include "link/Protocol.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quor {

namespace {

struct UploadRange {
    std::uint32_t address = 0;
    std::uint64_t count = 0;
};

UploadRange uploadRange(JobRun& job)
{
    // A whole upload starts at 0 and takes flashRomSize bytes; otherwise the options' start
    // address and size are used as given.
    if (job.options.uploadWhole)
        return {0, job.flash().flashRomSize.load()};
    return {job.options.uploadStartAddress, job.options.uploadSize};
}

std::string uploadPath(const JobOptions& options)
{
    return options.uploadDirectory + "/" + options.uploadFileName;
}

// Why the handset's answer to a read of `count` bytes at `address` is not the bytes, or none.
std::optional<std::string> readChunk(TargetLink& link, std::uint32_t address, std::uint32_t count)
{
    const std::string where = std::to_string(count) + " bytes at " + formatHex32(address);
    if (link.sendCommand(CMD_FLASH_READ, address, 0, count) != STATUS_OK)
        return "the handset did not accept the read of the " + where;
    if (!link.readResponse())
        return "the handset did not answer the read of the " + where;
    // A short answer is refused. Asking for 4096 bytes and getting 4000 gives "the handset
    // returned 4000 of the 4096 bytes at ...".
    if (link.payloadLength() != count)
        return "the handset returned " + std::to_string(link.payloadLength()) + " of the " + where;
    return std::nullopt;
}

// The Part's own status, and why as a warning: the file and what became of the bytes read.
bool failUpload(JobRun& job, UploadFile& file, const std::string& reason)
{
    std::string text = "Upload into " + file.path() + " failed: " + reason;
    const std::string kept = file.abandon();
    // abandon() says what became of the bytes already read; that text is appended only when it is
    // not empty.
    if (!kept.empty())
        text += "; " + kept;
    job.addWarning(text);
    job.postProgress(0);
    job.postStatus("Fails to upload");
    return false;
}

} // namespace

bool uploadFlash(JobRun& job)
{
    UploadFile file(uploadPath(job.options));
    if (file.open()) {
        job.postStatus("Fails to open " + job.options.uploadFileName);
        return false;
    }
    const UploadRange range = uploadRange(job);
    job.postProgress(0);
    job.postStatus("Uploading flash ...");

    std::uint32_t address = range.address;
    std::uint64_t done = 0;
    while (done < range.count) {
        throwIfAborted(job); // the file sets what was read aside on the way out
        // The last chunk is only what remains, so the loop ends with done exactly equal to
        // range.count.
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(range.count - done, kMaxPayload));
        if (const auto lost = readChunk(job.link(), address, count))
            return failUpload(job, file, *lost);
        // Only the first count bytes of the payload are written, which is the length readChunk has
        // just checked.
        if (const auto refused = file.write(job.link().payload().first(count)))
            return failUpload(job, file, *refused);
        address += count;
        done += count;
        postPercent(job, done, range.count);
    }
    if (const auto refused = file.finish())
        return failUpload(job, file, *refused);
    job.postProgress(0);
    job.postStatus("flash data is uploaded successfully");
    return true;
}

} // namespace quor
