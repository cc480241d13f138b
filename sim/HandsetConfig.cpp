/*
 * Derives the flash geometry from the region list, looks up flash areas, checks a configuration
 * against the simulator's limits, and builds the two information texts the handset answers with.
 * The size, the largest sector and the sector count each walk the regions in list order. problem()
 * relies on flashSize and on both text builders, and it rejects a configuration whose texts would
 * not fit in one response.
 */
#include "sim/HandsetConfig.h"

#include "link/Protocol.h"
#include "link/UsbSerialNumber.h"

#include <algorithm>

namespace quor {

std::uint64_t HandsetConfig::flashSize() const
{
    std::uint64_t size = 0;
    // Each product is widened to 64 bits before the multiply: the default 4 × 0x8000 plus 255 ×
    // 0x20000 gives 0x2000000 (32 MiB), and large regions cannot overflow 32 bits.
    for (const FlashRegion& region : regions)
        size += std::uint64_t{region.sectorCount} * region.sectorSize;
    return size;
}

std::uint32_t HandsetConfig::maxSectorSize() const
{
    std::uint32_t largest = 0;
    for (const FlashRegion& region : regions)
        if (region.sectorCount > 0)
            largest = std::max(largest, region.sectorSize);
    return largest;
}

std::uint32_t HandsetConfig::sectorCount() const
{
    std::uint64_t count = 0;
    for (const FlashRegion& region : regions)
        count += region.sectorCount;
    // The count is summed in 64 bits and clamped, so an enormous total reports UINT32_MAX instead
    // of a wrapped small number.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
}

FlashArea HandsetConfig::area(std::uint8_t index) const
{
    const auto found = areas.find(index);
    return found == areas.end() ? FlashArea{} : found->second;
}

std::string HandsetConfig::problem() const
{
    // The checks run in order, and only the first one that fails is reported.
    if (regions.empty())
        return "the flash has no region";
    if (regions.size() > kMaxRegions)
        return "the flash has too many regions";
    for (const FlashRegion& region : regions)
        if (region.sectorCount == 0 || region.sectorSize == 0)
            return "a flash region has no sectors or sectors of size 0";
    // flashSize runs only after every region is known to be non-empty and the region count is
    // bounded.
    const std::uint64_t size = flashSize();
    if (size > kMaxFlashSize)
        return "the flash is larger than 512 MiB";
    if (nandSize > kMaxNandSize)
        return "the NAND is larger than 1 GiB";
    if (protocol.packetSize == 0 || protocol.packetSize > kMaxPacketSize)
        return "the packet size is 1 to 1024 bytes";
    if (!isCleanUsbSerialNumber(usbSerial))
        return "the USB serial number is at most " + std::to_string(kMaxUsbSerialLength) +
               " printable ASCII characters";
    // Both texts travel zero-terminated in one response payload.
    if (flashInformationText(*this).size() >= kMaxPayload)
        return "the flash information text does not fit one response";
    if (nandInformationText(*this).size() >= kMaxPayload)
        return "the NAND information text does not fit one response";
    return {};
}

std::string flashInformationText(const HandsetConfig& config)
{
    std::string text;
    auto line = [&text](const std::string& key, const std::string& value) {
        text += key;
        text += ':';
        text += value;
        text += "\r\n";
    };
    line("FLASH_NAME", config.flashName);
    line("FLASH_ROM_SIZE", std::to_string(config.flashSize()));
    line("FLASH_RAM_SIZE", std::to_string(config.ramSize));
    line("FLASH_REGION_COUNT", std::to_string(config.regions.size()));
    // Regions are numbered from 0 in list order, so the default layout gives
    // FLASH_REGION_0_SECTOR_COUNT:4 and FLASH_REGION_1_SECTOR_SIZE:131072.
    for (std::size_t i = 0; i < config.regions.size(); ++i) {
        const std::string prefix = "FLASH_REGION_" + std::to_string(i);
        line(prefix + "_SECTOR_COUNT", std::to_string(config.regions[i].sectorCount));
        line(prefix + "_SECTOR_SIZE", std::to_string(config.regions[i].sectorSize));
    }
    line("FLASH_MAX_SECTOR_SIZE", std::to_string(config.maxSectorSize()));
    // This line carries the total sector count over all regions, which is 259 for the default
    // layout.
    line("FLASH_MAX_SECTOR_COUNT", std::to_string(config.sectorCount()));
    return text;
}

std::string nandInformationText(const HandsetConfig& config)
{
    // Only the name and size vary; the page and block sizes are fixed text.
    return "NAND_NAME:" + config.nandName + "\r\nNAND_SIZE:" + std::to_string(config.nandSize) +
           "\r\nNAND_PAGE_SIZE:2048\r\nNAND_BLOCK_SIZE:131072\r\n";
}

} // namespace quor
