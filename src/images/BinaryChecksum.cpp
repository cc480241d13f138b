#include "images/BinaryChecksum.h"

#include "base/ByteOrder.h"

namespace quor {

void ImageChecksum::add(std::span<const std::uint8_t> bytes)
{
    // Byte i of a word is its bits 8i to 8i + 7: the XOR of the words is the XOR of every
    // byte shifted into its place, so a word cut between two calls counts as one.
    while (phase_ != 0 && !bytes.empty()) {
        sum_ ^= std::uint32_t{bytes.front()} << (8 * phase_);
        phase_ = (phase_ + 1) % 4;
        bytes = bytes.subspan(1);
    }
    const std::size_t words = bytes.size() / 4;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words; ++i)
        sum ^= readLe32(bytes, i * 4);
    sum_ ^= sum;
    for (const std::uint8_t byte : bytes.subspan(words * 4)) {
        sum_ ^= std::uint32_t{byte} << (8 * phase_);
        phase_ = (phase_ + 1) % 4;
    }
}

} // namespace quor
