#pragma once
// The checksum word that follows a flash binary on the handset: the XOR of the image's whole
// little-endian words, from 0. Bytes past the last whole word do not count, so an image
// shorter than 4 bytes has the checksum 0.

#include <cstdint>
#include <span>

namespace quor {

class ImageChecksum {
public:
    // Adds the image's next bytes, in order, however they are cut; the caller stops at the
    // image's last whole word.
    void add(std::span<const std::uint8_t> bytes);
    std::uint32_t value() const { return sum_; }

private:
    std::uint32_t sum_ = 0;
    unsigned phase_ = 0; // position in the current word, 0 to 3
};

} // namespace quor
