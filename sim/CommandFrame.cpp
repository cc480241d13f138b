#include "sim/CommandFrame.h"

#include "link/ByteOrder.h"
#include "link/Protocol.h"

#include <algorithm>

namespace quor {

bool isDataPacketCode(std::uint8_t code)
{
    return code == CMD_FLASH_DATA || code == CMD_NAND_DATA || code == CMD_PARAM_DATA;
}

bool looksLikeCommand(std::span<const std::uint8_t> transfer)
{
    return transfer.size() >= kFrameSize && readLe32(transfer, 0) == kStartMarker &&
           readLe32(transfer, kFrameEndOffset) == kEndMarker;
}

std::optional<Command> decodeCommand(std::span<const std::uint8_t> transfer)
{
    if (!looksLikeCommand(transfer))
        return std::nullopt;
    Command command;
    command.code = transfer[kFrameCodeOffset];
    command.byte9 = transfer[kFrameByteArgOffset];
    command.word12 = readLe32(transfer, kFrameWord12Offset);
    command.word16 = readLe32(transfer, kFrameWord16Offset);
    command.word20 = readLe32(transfer, kFrameWord20Offset);
    if (isDataPacketCode(command.code)) {
        if (readLe32(transfer, kDataLengthOffset) != transfer.size() - kFrameSize)
            return std::nullopt;
        command.payload = transfer.subspan(kFrameSize);
    } else if (transfer.size() != kFrameSize) {
        return std::nullopt;
    }
    return command;
}

std::vector<std::uint8_t> makeResponse(std::uint8_t code, std::span<const std::uint8_t> payload,
                                       std::uint32_t word12, std::uint32_t word16)
{
    std::vector<std::uint8_t> block(kResponseSize, 0);
    const auto length = std::min(payload.size(), kMaxPayload);
    writeLe32(block, 0, kStartMarker);
    writeLe32(block, kResponseLengthOffset, static_cast<std::uint32_t>(length));
    block[kFrameCodeOffset] = code;
    writeLe32(block, kResponseAreaStartOffset, word12);
    writeLe32(block, kResponseAreaSizeOffset, word16);
    writeLe32(block, kFrameEndOffset, kEndMarker);
    std::copy_n(payload.begin(), length, block.begin() + kResponseHeaderSize);
    return block;
}

} // namespace quor
