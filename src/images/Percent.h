#pragma once
// Progress as floor(done * 100 / total), with a 64-bit intermediate so that large images
// never wrap. No value when there is no total to divide by.

#include <climits>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quor {

inline std::optional<int> percentOf(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return std::nullopt;
    const std::uint64_t percent = done * 100 / total;
    return static_cast<int>(std::min<std::uint64_t>(percent, INT_MAX));
}

} // namespace quor
