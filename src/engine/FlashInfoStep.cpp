#include "engine/FlashInfoStep.h"

#include "engine/FlashInfoStore.h"

namespace quor {

bool readFlashInfo(JobRun& job)
{
    TargetLink& link = job.link();
    job.postStatus("getting the information of flash device...");
    if (link.sendCommand(CMD_FLASH_INFO) != STATUS_OK || !link.readResponse()) {
        job.postStatus("getting the information of flash device fails");
        return false;
    }
    const std::string text = link.payloadText();
    // The job keeps this handset's regions itself: the window's store keeps keys of earlier
    // handsets too.
    FlashInfoStore described;
    FlashValues unused;
    described.storeFlashInfo(text, unused);
    job.setFlashGeometry(described.flashGeometry());
    job.record().setFlash(described.flashInfoValue("FLASH_NAME"),
                          static_cast<std::uint32_t>(described.flashInfoNumber(std::string(kFlashRomSizeKey))));
    // Synchronous: the flash values are up to date when this returns.
    job.sendInfoText(REPORT_FLASH_INFO, text);
    return true;
}

} // namespace quor
