#pragma once
// The handset's side of the transfer handshake: a kind-0 control request announces n bytes,
// the bytes arrive on the OUT pipe, a kind-1 request closes the transfer. Kind-2 requests
// announce the chunks of a large image beforehand; the kind-0 count then only carries the
// low 16 bits of their sum. Anything that does not add up is refused, never guessed at, and
// named by the rule it breaks (sim/ProtocolRules.h).

#include "sim/HandsetConfig.h"
#include "sim/ProtocolRules.h"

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

// The request's kind and count, or the breach: a wrong fixed byte (0x17, 0x03, zeros at 3 to
// 5, trailer 1) or an unknown kind.
struct ParsedControl {
    std::optional<ControlBlock> request;
    std::optional<Breach> breach;
};
ParsedControl parseControlBlock(std::span<const std::uint8_t, 10> block);

// A complete transfer: a view of the handshake's buffer, valid until its next announcement or
// reset (the buffer is kept from transfer to transfer, so none allocates).
struct Transfer {
    std::span<const std::uint8_t> bytes;
    bool chunked = false; // announced with kind-2 chunks
};

class Handshake {
public:
    // The checks are borrowed and must outlive the handshake.
    explicit Handshake(const ProtocolChecks& checks);

    // Kind 2. A chunk holds 1 to 0x8000 bytes, and only the last one of an image fewer than
    // 0x8000. Nothing when recorded.
    std::optional<Breach> announceChunk(std::uint16_t count);
    // Kind 0. Starts a transfer; the breach when the count does not match the announced
    // chunks or a transfer is still open (both are then dropped).
    std::optional<Breach> announce(std::uint16_t count);

    // OUT-pipe bytes. Without an announced transfer the write fails (`accepted` false). A
    // breach inside a transfer spoils it: finish() then refuses it without naming it again.
    struct Received {
        bool accepted = true;
        std::optional<Breach> breach;
    };
    Received receive(std::span<const std::uint8_t> bytes);

    // Kind 1 with its count: the transfer, or the breach that keeps it from being one (neither
    // for a transfer already spoiled) with the bytes that did arrive (a view, as the transfer).
    // Either way the handshake is ready for the next one.
    struct Finished {
        std::optional<Transfer> transfer;
        std::optional<Breach> breach;
        std::span<const std::uint8_t> partial;
    };
    Finished finish(std::uint16_t count);

    // After a chunked transfer was answered "resend": the tool retries with kind 0 alone, so
    // the chunks it announced still stand.
    void rearmChunks(std::uint64_t total);

    bool transferAnnounced() const { return expected_.has_value(); }
    void reset();

private:
    void resetState(); // all but the bytes, which a finished transfer's view still shows

    const ProtocolChecks& checks_;
    std::uint64_t chunkTotal_ = 0;
    bool chunked_ = false;
    bool shortChunkSeen_ = false;
    std::optional<std::uint64_t> expected_;
    bool chunkedTransfer_ = false;
    bool spoiled_ = false;
    bool shortWriteSeen_ = false;
    std::vector<std::uint8_t> bytes_;
};

} // namespace quor
