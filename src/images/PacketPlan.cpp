/*
 * Cuts a length into consecutive pieces of at most maxPiece bytes, each one starting where the one
 * before it ended.
 */
#include "images/PacketPlan.h"

#include <algorithm>
#include <stdexcept>

namespace quor {

std::vector<Piece> splitIntoPieces(std::uint64_t length, std::size_t maxPiece)
{
    if (maxPiece == 0)
        throw std::invalid_argument("pieces need a size");
    std::vector<Piece> pieces;
    pieces.reserve(static_cast<std::size_t>(length / maxPiece + 1));
    for (std::uint64_t offset = 0; offset < length;) {
        // For length 10 and maxPiece 4 this gives (0,4), (4,4) and (8,2).
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length - offset, maxPiece));
        pieces.push_back({offset, size});
        offset += size;
    }
    return pieces;
}

} // namespace quor
