#pragma once
// One transfer of the running downloader, decoded: a 32-byte command frame, or a data packet
// (32-byte header whose word 4 is the payload length, then the payload).
//
// Frame / header: 0 start marker | 4 payload length (packets) | 8 code | 9 byte argument |
// 12 word | 16 word | 20 word | 28 end marker.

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

// The command a transfer carries, or nothing when the markers are wrong, a frame is not
// exactly 32 bytes, or a packet's length word disagrees with the bytes that came.
std::optional<Command> decodeCommand(std::span<const std::uint8_t> transfer);

// True when the bytes carry both markers where a frame has them: boot images never do.
bool looksLikeCommand(std::span<const std::uint8_t> transfer);

// A 32800-byte response block: markers, the code, the length word at 4 and the words at
// 12 and 16 in the header, then the payload.
std::vector<std::uint8_t> makeResponse(std::uint8_t code, std::span<const std::uint8_t> payload,
                                       std::uint32_t word12 = 0, std::uint32_t word16 = 0);

} // namespace quor
