/*
 * Turns the flash information a handset reported into the information dialog's text lines and into
 * the matching --json records. Both read the same keys and take the region count through
 * regionCount, so the two outputs always list the same regions.
 */
#include "cli/FlashSummary.h"

#include <algorithm>

namespace quor {

namespace {

std::string regionKey(int region, const char* field)
{
    // For region 2 and "SECTOR_SIZE" this gives "FLASH_REGION_2_SECTOR_SIZE".
    return "FLASH_REGION_" + std::to_string(region) + "_" + field;
}

int regionCount(const FlashInfoStore& store)
{
    // A negative count shows no regions, and a count above kMaxShownRegions is cut down to it, so
    // a bad handset value cannot make the loops below run without bound.
    return std::clamp<int>(store.flashInfoNumber("FLASH_REGION_COUNT"), 0, kMaxShownRegions);
}

} // namespace

std::vector<std::string> flashSummaryLines(const FlashInfoStore& store)
{
    std::vector<std::string> lines;
    lines.push_back("NAME : " + store.flashInfoValue("FLASH_NAME"));
    // The shift by 20 divides by 1 MiB and drops the remainder, so 0x1800000 bytes shows as 24 and
    // anything under 1 MiB shows as 0.
    lines.push_back("ROM SIZE : " + std::to_string(store.flashInfoNumber("FLASH_ROM_SIZE") >> 20) + " MBytes");
    lines.push_back("RAM SIZE : " + std::to_string(store.flashInfoNumber("FLASH_RAM_SIZE") >> 20) + " MBytes");
    const int regions = regionCount(store);
    lines.push_back("REGION INFORMATION : " + std::to_string(regions));
    for (int region = 0; region < regions; ++region) {
        // The sector count is shown as the stored text, while the sector size is divided by 1024
        // and rounded down, so 65536 bytes shows as 64.
        lines.push_back("REGION" + std::to_string(region) + " : Sector Count : " +
                        store.flashInfoValue(regionKey(region, "SECTOR_COUNT")) + ", Sector Size : " +
                        std::to_string(store.flashInfoNumber(regionKey(region, "SECTOR_SIZE")) / 1024) + " KBytes");
    }
    return lines;
}

std::vector<JsonRecord> flashSummaryRecords(const FlashInfoStore& store)
{
    std::vector<JsonRecord> records;
    const int regions = regionCount(store);
    // Unlike the text lines, the sizes here stay in bytes and are not scaled.
    records.push_back(JsonRecord("flash-summary")
                          .text("name", store.flashInfoValue("FLASH_NAME"))
                          .number("romSize", store.flashInfoNumber("FLASH_ROM_SIZE"))
                          .number("ramSize", store.flashInfoNumber("FLASH_RAM_SIZE"))
                          .number("regionCount", regions));
    for (int region = 0; region < regions; ++region)
        records.push_back(JsonRecord("flash-region")
                              .number("region", region)
                              .number("sectorCount", store.flashInfoNumber(regionKey(region, "SECTOR_COUNT")))
                              .number("sectorSize", store.flashInfoNumber(regionKey(region, "SECTOR_SIZE"))));
    return records;
}

} // namespace quor
