#include "images/BinaryChecksum.h"

#include "link/ByteOrder.h"

#include <algorithm>
#include <stdexcept>

namespace quor {

std::uint32_t imageChecksum(std::span<const std::uint8_t> image)
{
    std::uint32_t checksum = 0;
    const std::size_t words = image.size() / 4;
    for (std::size_t i = 0; i < words; ++i)
        checksum ^= readLe32(image, i * 4);
    return checksum;
}

void placeChecksum(std::span<std::uint8_t> buffer, std::uint32_t length)
{
    const std::size_t transfer = std::size_t{length} + 4;
    if (buffer.size() < transfer)
        throw std::length_error("no room for the checksum word");
    const std::size_t at = std::size_t{length} / 4 * 4;
    const std::uint32_t checksum = imageChecksum(buffer.first(length));
    writeLe32(buffer, at, checksum);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(at + 4),
              buffer.begin() + static_cast<std::ptrdiff_t>(transfer), std::uint8_t{0xFF});
}

} // namespace quor
