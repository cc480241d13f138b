#include "cli/FlashSummary.h"

#include <algorithm>

namespace quor {

namespace {

std::string regionKey(int region, const char* field)
{
    return "FLASH_REGION_" + std::to_string(region) + "_" + field;
}

} // namespace

std::vector<std::string> flashSummaryLines(const FlashInfoStore& store)
{
    std::vector<std::string> lines;
    lines.push_back("NAME : " + store.flashInfoValue("FLASH_NAME"));
    lines.push_back("ROM SIZE : " + std::to_string(store.flashInfoNumber("FLASH_ROM_SIZE") >> 20) + " MBytes");
    lines.push_back("RAM SIZE : " + std::to_string(store.flashInfoNumber("FLASH_RAM_SIZE") >> 20) + " MBytes");
    const int regions = std::clamp<int>(store.flashInfoNumber("FLASH_REGION_COUNT"), 0, kMaxShownRegions);
    lines.push_back("REGION INFORMATION : " + std::to_string(regions));
    for (int region = 0; region < regions; ++region) {
        lines.push_back("REGION" + std::to_string(region) + " : Sector Count : " +
                        store.flashInfoValue(regionKey(region, "SECTOR_COUNT")) + ", Sector Size : " +
                        std::to_string(store.flashInfoNumber(regionKey(region, "SECTOR_SIZE")) / 1024) + " KBytes");
    }
    return lines;
}

} // namespace quor
