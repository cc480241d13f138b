/*
 * Derives sizes and sector bounds from the handset's region list, walked in order from address 0.
 */
#include "job/FlashGeometry.h"

namespace quor {

std::uint64_t FlashGeometry::describedBytes() const
{
    std::uint64_t bytes = 0;
    for (const DescribedRegion& region : regions_)
        bytes += std::uint64_t{region.sectorCount} * region.sectorSize;
    return bytes;
}

std::optional<std::uint64_t> FlashGeometry::sectorEnd(std::uint64_t address) const
{
    std::uint64_t start = 0;
    for (const DescribedRegion& region : regions_) {
        const std::uint64_t length = std::uint64_t{region.sectorCount} * region.sectorSize;
        // A sector size of 0 is skipped, which also keeps the division safe. Worked: regions {2 x
        // 0x1000, 1 x 0x10000} and address 0x1800 fall in the first (length 0x2000), giving 0 + (1
        // + 1) * 0x1000 = 0x2000.
        if (region.sectorSize > 0 && address < start + length)
            return start + ((address - start) / region.sectorSize + 1) * region.sectorSize;
        start += length;
    }
    return std::nullopt;
}

std::uint64_t flashWriteBound(std::uint32_t flashRomSize, const FlashGeometry& geometry)
{
    if (flashRomSize != 0)
        return flashRomSize;
    if (const std::uint64_t described = geometry.describedBytes())
        return described;
    return std::uint64_t{1} << 32;
}

} // namespace quor
