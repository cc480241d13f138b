#pragma once
// The 128-byte header in front of the zlib stream of a packed image, and packing an image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor {

inline constexpr std::size_t kPackedHeaderSize = 128;
inline constexpr std::uint16_t kPackedMagic = 0x5A57;      // the bytes 'W', 'Z'
inline constexpr std::uint16_t kPackedMaxVersion = 0x0103; // a higher version is a plain image
inline constexpr std::uint32_t kNotPackedTargetCode = 0xFFFFFFFF;

struct PackedHeader {
    std::uint16_t version = kPackedMaxVersion; // 0x02
    std::uint32_t unpackedLength = 0;          // 0x04
    std::uint32_t word24 = 0;                  // 0x18, carried, no meaning
    std::uint32_t targetCode = 0;              // 0x1C
    std::uint32_t imageId = 0;                 // 0x20
    std::uint32_t word36 = 0;                  // 0x24, carried, no meaning
};

// The header when the bytes start with the magic and a version this reader knows, else none.
// Bytes missing from a short file read as zero.
std::optional<PackedHeader> decodePackedHeader(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kPackedHeaderSize> encodePackedHeader(const PackedHeader& header);

// A whole packed file: the header (its unpacked length set from the data) and the data
// compressed as a zlib stream. Level as zlib's compression levels.
std::vector<std::uint8_t> packImage(std::span<const std::uint8_t> data, PackedHeader header, int level = 6);

} // namespace quor
