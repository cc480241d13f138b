#pragma once
// Packed image files for tests: the 128-byte header of the images library in front of a zlib
// stream, and data that looks random but still compresses.

#include "images/PackedHeader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quor::test {

// A packed file of the data for the given target.
std::vector<std::uint8_t> packedImage(std::span<const std::uint8_t> data, std::uint32_t targetCode = 0);
// The header as given (its unpacked length untouched) followed by arbitrary stream bytes:
// for headers that lie and streams that are broken.
std::vector<std::uint8_t> packedImageWithStream(const PackedHeader& header, std::span<const std::uint8_t> stream);
// A zlib stream of the data.
std::vector<std::uint8_t> zlibStream(std::span<const std::uint8_t> data);

// Deterministic bytes from the seed: short runs of repeated pseudo-random values, which
// deflate shrinks to about a third while no two sectors look alike.
std::vector<std::uint8_t> imageBytes(std::size_t size, std::uint32_t seed = 1);

} // namespace quor::test
