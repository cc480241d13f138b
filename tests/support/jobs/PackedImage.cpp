/*
 * Builds packed image files for tests. Some use the real packer, one pairs a real header with any
 * stream bytes, and one produces deterministic, repetitive image data.
 */
#include "support/jobs/PackedImage.h"

#include <algorithm>

namespace quor::test {

std::vector<std::uint8_t> packedImage(std::span<const std::uint8_t> data, std::uint32_t targetCode)
{
    PackedHeader header;
    // All other header fields keep PackedHeader's defaults.
    header.targetCode = targetCode;
    return packImage(data, header);
}

std::vector<std::uint8_t> packedImageWithStream(const PackedHeader& header, std::span<const std::uint8_t> stream)
{
    const auto encoded = encodePackedHeader(header);
    // The stream is appended as given after the encoded header, so tests can hand in any stream
    // bytes, well formed or not.
    std::vector<std::uint8_t> file(encoded.size() + stream.size());
    std::copy(encoded.begin(), encoded.end(), file.begin());
    std::copy(stream.begin(), stream.end(), file.begin() + static_cast<std::ptrdiff_t>(encoded.size()));
    return file;
}

std::vector<std::uint8_t> zlibStream(std::span<const std::uint8_t> data)
{
    auto packed = packImage(data, PackedHeader{});
    // Keeps only what packImage puts after its first kPackedHeaderSize bytes.
    packed.erase(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(kPackedHeaderSize));
    return packed;
}

std::vector<std::uint8_t> imageBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    // The seed is mixed before the first step, so nearby seeds do not start from nearby states.
    std::uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        const auto value = static_cast<std::uint8_t>(state >> 24);
        // Runs of 1 to 8 equal bytes make the data repetitive yet fixed for each seed. The last
        // run is clipped by min so the result is exactly size bytes long.
        const std::size_t run = 1 + ((state >> 8) & 7);
        bytes.insert(bytes.end(), std::min(run, size - bytes.size()), value);
    }
    return bytes;
}

} // namespace quor::test
