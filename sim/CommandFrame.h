#pragma once
// One transfer of the running downloader, decoded: a 32-byte command frame, or a data packet
// (32-byte header whose word 4 is the payload length, then the payload).
//
// Frame:  0 start marker | 4 zero | 8 code | 9 byte argument | 10 zero | 12 word | 16 word |
//         20 word (always 0) | 24 zero | 28 end marker.
// Header: 0 start marker | 4 payload length | 8 code | 9 to 27 zero | 28 end marker.

#include "sim/ProtocolRules.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor {

struct Command {
    std::uint8_t code = 0;
    std::uint8_t byte9 = 0;
    std::uint32_t word12 = 0;
    std::uint32_t word16 = 0;
    std::uint32_t word20 = 0;
    std::span<const std::uint8_t> payload; // data packets only; points into the transfer
};

bool isDataPacketCode(std::uint8_t code);
bool isCommandCode(std::uint8_t code); // 1 to 19 except 7

// The command a transfer carries, or the breach that keeps the handset from taking it. The
// strict checks add the reserved bytes, byte 9 and the words a command takes no argument in.
struct DecodedCommand {
    std::optional<Command> command;
    std::optional<Breach> breach;
};
DecodedCommand decodeCommand(std::span<const std::uint8_t> transfer, bool strict);

// True when the bytes carry both markers where a frame has them.
bool looksLikeCommand(std::span<const std::uint8_t> transfer);
// True when the bytes are one command and nothing else: a 32-byte frame of a known code, or a
// data packet whose header counts exactly the bytes behind it. A boot image may start with
// the markers; it is not shaped as a whole command.
bool isWholeCommand(std::span<const std::uint8_t> transfer);

// The status that refuses a transfer: 15 (the flash write failed) for what carries a command 9
// header, 1 for everything else.
std::uint8_t refusalStatus(std::span<const std::uint8_t> transfer);

// The handset's one response for the IN pipe: a 32800-byte block (markers, the code, the
// length word at 4 and the words at 12 and 16 in the header, then the payload), allocated once
// and rewritten by every response, since a response is read before the next command.
class ResponseBlock {
public:
    ResponseBlock();

    // Starts a response with a payload of `length` bytes (at most 32768), everything else in
    // the block zero; the payload area to fill.
    std::span<std::uint8_t> start(std::uint8_t code, std::size_t length, std::uint32_t word12 = 0,
                                  std::uint32_t word16 = 0);
    // A response carrying a copy of the payload (cut at 32768 bytes).
    void fill(std::uint8_t code, std::span<const std::uint8_t> payload, std::uint32_t word12 = 0,
              std::uint32_t word16 = 0);

    std::span<std::uint8_t> bytes() { return bytes_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace quor
