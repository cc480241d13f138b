#include "engine/FlashInfoStep.h"

namespace quor {

bool readFlashInfo(JobRun& job)
{
    TargetLink& link = job.link();
    job.postStatus("getting the information of flash device...");
    if (link.sendCommand(CMD_FLASH_INFO) != STATUS_OK || !link.readResponse()) {
        job.postStatus("getting the information of flash device fails");
        return false;
    }
    // Synchronous: the flash values are up to date when this returns.
    job.sendInfoText(REPORT_FLASH_INFO, link.payloadText());
    return true;
}

} // namespace quor
