#pragma once
// The benchmarks' image: short runs of pseudo-random bytes, so no two sectors are alike and
// deflate still shrinks it about as much as it shrinks firmware.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quor::bench {

inline std::vector<std::uint8_t> imageBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    std::uint32_t state = 12345;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        const std::size_t run = 1 + ((state >> 8) & 7);
        bytes.insert(bytes.end(), std::min(run, size - bytes.size()), static_cast<std::uint8_t>(state >> 24));
    }
    return bytes;
}

} // namespace quor::bench
