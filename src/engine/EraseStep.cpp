#include "engine/EraseStep.h"

#include "job/FlashAreas.h"

#include <climits>

#include <algorithm>
#include <cstdio>
#include <string>

namespace quor {

namespace {

// The handset polls about once per sector, so counter / sector count runs past 100 near the
// end; the window ignores those values. Without a sector count there is nothing to show.
void postWholeEraseProgress(JobRun& job, std::uint64_t counter)
{
    const std::uint32_t sectors = job.flash().flashMaxSectorCount;
    if (sectors == 0)
        return;
    job.postProgress(static_cast<int>(std::min<std::uint64_t>(counter / sectors, INT_MAX)));
}

bool eraseWholeFlash(JobRun& job)
{
    TargetLink& link = job.link();
    job.postStatus("Erasing Whole Flash ...");
    job.postProgress(0);
    if (link.sendCommand(CMD_ERASE_ALL) != STATUS_OK) {
        // A refused start leaves the flash as it is; the job goes on without the erase, and its
        // end says so.
        job.postStatus("Erase whole flash fails");
        job.addWarning("Erase whole flash fails");
        return true;
    }

    std::uint64_t counter = 100;
    std::uint8_t result = STATUS_OK;
    do {
        if (job.checkAbort())
            throw abort_exception();
        result = link.sendCommand(CMD_ERASE_ALL_POLL);
        counter += 100;
        postWholeEraseProgress(job, counter);
    } while (result == STATUS_OK);
    job.postProgress(0);

    if (result != STATUS_ERASE_DONE) {
        job.postStatus("Erase whole flash fails");
        return false;
    }
    const std::uint8_t fms = link.sendCommand(CMD_FMS_INIT, 0, 1, 0, 0);
    if (fms == STATUS_FMS_FAILED) {
        job.postStatus("FMS Initialization fails after erasing whole flash");
        return false;
    }
    if (fms != STATUS_OK)
        job.addWarning("FMS Initialization fails after erasing whole flash (answer " + std::to_string(fms) + ")");
    job.postStatus("Erase whole flash OK");
    return true;
}

std::string areaText(const char* format, int areaIndex, std::uint32_t start, std::uint32_t last)
{
    const std::string name(flashAreaName(areaIndex));
    char text[128];
    std::snprintf(text, sizeof text, format, name.c_str(), static_cast<unsigned>(start), static_cast<unsigned>(last));
    return text;
}

// The job ends with this failure, and the text before it may read "successfully erased" or
// "uploaded successfully"; the failure says so itself.
bool failAreaErase(JobRun& job, int areaIndex)
{
    job.postStatus("Erase " + std::string(flashAreaName(areaIndex)) + " AREA fails");
    return false;
}

} // namespace

bool eraseStep(JobRun& job)
{
    const JobOptions& options = job.options;
    if (options.eraseWholeFlash)
        return eraseWholeFlash(job);
    if (options.eraseObjects && !eraseArea(job, FLASH_AREA_OBJECTS))
        return false;
    if (options.eraseCustomization)
        return eraseArea(job, FLASH_AREA_CUSTOM);
    return true;
}

bool eraseArea(JobRun& job, int areaIndex)
{
    TargetLink& link = job.link();
    if (link.sendCommand(CMD_AREA_INFO, 0, static_cast<std::uint8_t>(areaIndex)) != STATUS_OK || !link.readResponse())
        return failAreaErase(job, areaIndex);
    const std::uint32_t size = link.responseWord(kResponseAreaSizeOffset);
    if (size == 0)
        return true;
    const std::uint32_t start = link.responseWord(kResponseAreaStartOffset);
    const std::uint32_t last = start + size - 1;

    job.postStatus(areaText("Erasing %s AREA[%08X-%08X]", areaIndex, start, last));
    if (link.sendCommand(CMD_ERASE_AREA, start, 0, last) != STATUS_OK)
        return failAreaErase(job, areaIndex);
    for (;;) {
        if (job.checkAbort())
            throw abort_exception();
        const std::uint8_t result = link.sendCommand(CMD_ERASE_AREA_POLL);
        if (result == STATUS_ERASE_DONE || result == STATUS_AREA_ERASE_DONE) {
            job.postStatus(areaText("%s AREA[%08X-%08X] successfully erased", areaIndex, start, last));
            return true;
        }
        if (result != STATUS_OK)
            return failAreaErase(job, areaIndex);
    }
}

} // namespace quor
