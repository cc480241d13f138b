#pragma once
// The handset's side of the transfer handshake: a kind-0 control request announces n bytes,
// the bytes arrive on the OUT pipe, a kind-1 request closes the transfer. Kind-2 requests
// announce the chunks of a large image beforehand; the kind-0 count then only carries the
// low 16 bits of their sum. Anything that does not add up is refused, never guessed at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor {

struct ControlBlock {
    std::uint8_t kind = 0;
    std::uint16_t count = 0;
};

// The request's kind and count, or nothing when a fixed byte is wrong
// (0x17, 0x03, zeros at 3 to 5, trailer 1).
std::optional<ControlBlock> parseControlBlock(std::span<const std::uint8_t, 10> block);

struct Transfer {
    std::vector<std::uint8_t> bytes;
    bool chunked = false; // announced with kind-2 chunks
};

class Handshake {
public:
    // Kind 2. A chunk holds 1 to 0x8000 bytes; true when recorded.
    bool announceChunk(std::uint16_t count);
    // Kind 0. Starts a transfer (dropping any unfinished one); false when the count does not
    // match the announced chunks.
    bool announce(std::uint16_t count);
    // OUT-pipe bytes. False when no transfer is announced. Bytes beyond the announced length
    // spoil the transfer, which finish() then refuses.
    bool receive(std::span<const std::uint8_t> bytes);
    // Kind 1 with its count. The transfer, or nothing when it is not complete and exact.
    // Either way the handshake is ready for the next announcement.
    std::optional<Transfer> finish(std::uint16_t count);

    bool transferAnnounced() const { return expected_.has_value(); }
    void reset();

private:
    std::uint64_t chunkTotal_ = 0;
    bool chunked_ = false;
    std::optional<std::uint64_t> expected_;
    bool chunkedTransfer_ = false;
    bool overrun_ = false;
    std::vector<std::uint8_t> bytes_;
};

} // namespace quor
