/*
 * Reads and writes the fixed-size header in front of a packed image, and builds a whole packed
 * file. decodePackedHeader copies at most kPackedHeaderSize bytes into a zeroed buffer and reads
 * little-endian fields at fixed offsets. encodePackedHeader writes the same fields at the same
 * offsets into a zeroed buffer, so header bytes that no field covers stay zero. packImage sets the
 * unpacked length from the data, encodes the header and appends the zlib stream right behind it.
 */
#include "images/PackedHeader.h"

#include "base/ByteOrder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace quor {

namespace {
// Byte offsets of the fields inside the header, shared by decode and encode, so a field moved here
// moves in both directions.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kVersionOffset = 2;
constexpr std::size_t kUnpackedLengthOffset = 4;
constexpr std::size_t kWord24Offset = 24;
constexpr std::size_t kTargetCodeOffset = 28;
constexpr std::size_t kImageIdOffset = 32;
constexpr std::size_t kWord36Offset = 36;
} // namespace

std::optional<PackedHeader> decodePackedHeader(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, kPackedHeaderSize> header{};
    // A short input leaves the rest of the zeroed buffer at zero, so fields past its end decode as
    // 0 instead of being read out of range; bytes past the first 128 are ignored.
    std::copy_n(bytes.begin(), std::min(bytes.size(), header.size()), header.begin());
    if (readLe16(header, kMagicOffset) != kPackedMagic)
        return std::nullopt;
    PackedHeader decoded;
    decoded.version = readLe16(header, kVersionOffset);
    // A version above kPackedMaxVersion gives no header, just as a wrong magic does.
    if (decoded.version > kPackedMaxVersion)
        return std::nullopt;
    decoded.unpackedLength = readLe32(header, kUnpackedLengthOffset);
    decoded.word24 = readLe32(header, kWord24Offset);
    decoded.targetCode = readLe32(header, kTargetCodeOffset);
    decoded.imageId = readLe32(header, kImageIdOffset);
    decoded.word36 = readLe32(header, kWord36Offset);
    return decoded;
}

std::array<std::uint8_t, kPackedHeaderSize> encodePackedHeader(const PackedHeader& header)
{
    std::array<std::uint8_t, kPackedHeaderSize> bytes{};
    writeLe16(bytes, kMagicOffset, kPackedMagic);
    writeLe16(bytes, kVersionOffset, header.version);
    writeLe32(bytes, kUnpackedLengthOffset, header.unpackedLength);
    writeLe32(bytes, kWord24Offset, header.word24);
    writeLe32(bytes, kTargetCodeOffset, header.targetCode);
    writeLe32(bytes, kImageIdOffset, header.imageId);
    writeLe32(bytes, kWord36Offset, header.word36);
    return bytes;
}

std::vector<std::uint8_t> packImage(std::span<const std::uint8_t> data, PackedHeader header, int level)
{
    // unpackedLength is a 32-bit field, so a larger image could not record its own length.
    if (data.size() > 0xFFFFFFFFu)
        throw std::length_error("image too large to pack");
    header.unpackedLength = static_cast<std::uint32_t>(data.size());
    const auto encoded = encodePackedHeader(header);

    // The buffer is first sized for compressBound's worst case; compress2 then sets streamLength
    // to the real stream size, and the resize trims the buffer to the header plus that size.
    uLongf streamLength = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> packed(kPackedHeaderSize + streamLength);
    std::copy(encoded.begin(), encoded.end(), packed.begin());
    const int result = compress2(packed.data() + kPackedHeaderSize, &streamLength, data.data(),
                                 static_cast<uLong>(data.size()), level);
    if (result != Z_OK)
        throw std::runtime_error("zlib compression failed");
    packed.resize(kPackedHeaderSize + streamLength);
    return packed;
}

} // namespace quor
