/*
 * Cuts a byte stream into blocks of kProofBlockSize bytes and keeps one reflected gzip CRC-32 per
 * block, carrying a block's running CRC across add calls.
 */
#include "images/BlockSums.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <utility>

namespace quor {

std::uint32_t blockSum(std::span<const std::uint8_t> bytes)
{
    return crc32_gzip_refl(0, bytes.data(), bytes.size());
}

void BlockSums::add(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // Takes only what the current block still lacks: with blocks of B bytes, adding 1.5 B and
        // then 0.5 B yields two sums.
        const std::size_t take = std::min(bytes.size(), kProofBlockSize - inBlock_);
        current_ = crc32_gzip_refl(current_, bytes.data(), take);
        inBlock_ += take;
        bytes = bytes.subspan(take);
        if (inBlock_ == kProofBlockSize) {
            sums_.push_back(current_);
            current_ = 0;
            inBlock_ = 0;
        }
    }
}

std::vector<std::uint32_t> BlockSums::finish()
{
    if (inBlock_ > 0)
        sums_.push_back(current_);
    current_ = 0;
    inBlock_ = 0;
    return std::exchange(sums_, {});
}

} // namespace quor
