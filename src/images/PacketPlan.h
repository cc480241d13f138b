#pragma once
// How a run of bytes is cut into transfers of a bounded size, as values.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quor {

struct Piece {
    std::uint64_t offset = 0; // from the start of the run
    std::size_t size = 0;

    bool operator==(const Piece&) const = default;
};

// Consecutive pieces of at most maxPiece bytes covering length bytes; none for 0 bytes.
std::vector<Piece> splitIntoPieces(std::uint64_t length, std::size_t maxPiece);

} // namespace quor
