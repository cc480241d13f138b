#pragma once
// One parameter as the handset receives it (multi-byte fields little-endian):
//
//   0x00      u8   marker 0x0E
//   0x01      u8   size + 6 (low 8 bits)
//   0x02      u16  identifier
//   0x04      u16  size
//   0x06      u8   0
//   0x07      size data
//   7 + size  u8   checksum: XOR of every byte before it
//
// A packet must stay below 255 bytes, so a parameter carries at most 246 data bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quor {

struct ParamPacket {
    static constexpr std::uint8_t kMarker = 0x0E;
    static constexpr std::size_t kLengthOffset = 1;
    static constexpr std::size_t kIdOffset = 2;
    static constexpr std::size_t kSizeOffset = 4;
    static constexpr std::size_t kReservedOffset = 6;
    static constexpr std::size_t kDataOffset = 7;
    static constexpr std::size_t kOverhead = 8; // header and checksum
    static constexpr std::size_t kLimit = 255;  // a packet is always shorter than this
    static constexpr std::size_t kMaxLength = kLimit - 1;
    static constexpr std::size_t kMaxData = kMaxLength - kOverhead;

    // Writes the packet for `data` (at most kMaxData bytes) to the front of `destination`
    // and returns its length.
    static std::size_t write(std::span<std::uint8_t> destination, std::uint16_t id, std::span<const std::uint8_t> data);
};

} // namespace quor
