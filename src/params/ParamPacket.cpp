/*
 * Builds one parameter packet at the front of a caller's buffer, placing the header fields at
 * ParamPacket's offsets and ending with an XOR checksum. Oversized data or a short buffer throws
 * std::length_error before any byte is written.
 */
#include "params/ParamPacket.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <stdexcept>

namespace quor {

std::size_t ParamPacket::write(std::span<std::uint8_t> destination, std::uint16_t id,
                               std::span<const std::uint8_t> data)
{
    const std::size_t length = data.size() + kOverhead;
    if (data.size() > kMaxData || destination.size() < length)
        throw std::length_error("parameter packet does not fit");
    const auto size = static_cast<std::uint16_t>(data.size());
    destination[0] = kMarker;
    // The data is at most 246 bytes, so this byte holds at most 252 and never wraps.
    destination[kLengthOffset] = static_cast<std::uint8_t>(size + 6);
    writeLe16(destination, kIdOffset, id);
    writeLe16(destination, kSizeOffset, size);
    destination[kReservedOffset] = 0;
    std::copy(data.begin(), data.end(), destination.begin() + kDataOffset);
    std::uint8_t checksum = 0;
    // The checksum covers the marker through the last data byte; with empty data, that is bytes 0
    // to 6.
    for (std::size_t i = 0; i < kDataOffset + data.size(); ++i)
        checksum ^= destination[i];
    destination[kDataOffset + data.size()] = checksum;
    return length;
}

} // namespace quor
