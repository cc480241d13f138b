#pragma once
// The sums a proof keeps of a file's blocks (CRC-32, which the CPU computes at memory speed),
// taken as the bytes pass, however they are cut.

#include "job/ImageProof.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quor {

class BlockSums {
public:
    void add(std::span<const std::uint8_t> bytes);
    // The sums, the last (partial) block's included; the sums start afresh.
    std::vector<std::uint32_t> finish();

private:
    std::vector<std::uint32_t> sums_;
    std::uint32_t current_ = 0;
    std::size_t inBlock_ = 0;
};

// The sum of one whole block.
std::uint32_t blockSum(std::span<const std::uint8_t> bytes);

} // namespace quor
