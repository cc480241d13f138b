#pragma once
// The checksum word that follows a flash binary on the handset.

#include <cstdint>
#include <span>

namespace quor {

// XOR of the image's whole little-endian words; bytes past the last whole word do not count.
std::uint32_t imageChecksum(std::span<const std::uint8_t> image);

// Turns the first `length` bytes of the buffer into the transfer of length + 4 bytes: the
// checksum goes at 4 * floor(length / 4), over the image's trailing bytes, and those bytes'
// count of 0xFF fills the rest. The handset looks for the word at that word-aligned place.
// The buffer must hold length + 4 bytes.
void placeChecksum(std::span<std::uint8_t> buffer, std::uint32_t length);

} // namespace quor
