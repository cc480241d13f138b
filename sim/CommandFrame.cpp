/*
 * Decodes the simulated downloader's transfers into commands and builds its responses.
 * decodeCommand checks in a fixed order: size, markers, code, packet length, payload limits, and
 * then, only when strict, the reserved bytes, byte 9 and the unused words. It returns the first
 * breach met, so a transfer with several faults reports the earliest. The local helpers each carry
 * one strict check and quote the offending bytes through bytesAt. ResponseBlock reuses one buffer
 * for every response.
 */
#include "sim/CommandFrame.h"

#include "base/ByteOrder.h"
#include "link/Protocol.h"

#include <algorithm>
#include <string>

namespace quor {

namespace {

struct ByteRange {
    std::size_t offset;
    std::size_t length;
};

// The zero bytes of a command frame are 4 to 7, 10 and 11, and 20 to 27, which takes in word 20 as
// well as the bytes after it; a data packet header reserves 9 to 27 whole.
constexpr ByteRange kFrameReserved[] = {{4, 4}, {10, 2}, {20, 8}};
constexpr ByteRange kHeaderReserved[] = {{9, 19}};

std::string codeName(std::uint8_t code)
{
    return "code " + std::to_string(code);
}

// Reports only the first range holding a nonzero byte, quoting from its first to its last nonzero
// byte: with bytes 10 and 11 reading 00 05, the breach quotes byte 11 alone. Every range ends by
// byte 28, inside the 32 bytes decodeCommand has already required.
std::optional<Breach> nonZeroIn(std::span<const std::uint8_t> transfer, std::span<const ByteRange> ranges)
{
    const auto nonZero = [](std::uint8_t b) { return b != 0; };
    for (const ByteRange& range : ranges) {
        const auto bytes = transfer.subspan(range.offset, range.length);
        const auto first = std::find_if(bytes.begin(), bytes.end(), nonZero);
        if (first == bytes.end())
            continue;
        const auto last = std::find_if(bytes.rbegin(), bytes.rend(), nonZero).base();
        return Breach{ProtocolRule::ReservedBytes,
                      bytesAt(transfer, range.offset + static_cast<std::size_t>(first - bytes.begin()),
                              static_cast<std::size_t>(last - first))};
    }
    return std::nullopt;
}

std::uint8_t wantedByte9(std::uint8_t code)
{
    // Only the init command carries 1 in byte 9; every other code except area info must leave it
    // 0.
    return code == CMD_FMS_INIT ? 1 : 0;
}

// A download asks only for the areas it erases or writes: OBJECTS and CUSTOM (erased before
// the images), CUSTOM and JAVA (written by customization files). Any other index is a tool
// asking for what it has no use for, or a garbled byte.
constexpr std::uint8_t kAskedAreas[] = {3, 5, 6};

bool isAskedArea(std::uint8_t index)
{
    return std::find(std::begin(kAskedAreas), std::end(kAskedAreas), index) != std::end(kAskedAreas);
}

std::optional<Breach> byte9Breach(const Command& command, std::span<const std::uint8_t> transfer)
{
    if (command.code == CMD_AREA_INFO) {
        if (isAskedArea(command.byte9))
            return std::nullopt;
        return Breach{ProtocolRule::ByteArgument,
                      bytesAt(transfer, kFrameByteArgOffset) + ", code 11 wants area 3, 5 or 6"};
    }
    if (command.byte9 == wantedByte9(command.code))
        return std::nullopt;
    return Breach{ProtocolRule::ByteArgument, bytesAt(transfer, kFrameByteArgOffset) + ", " + codeName(command.code) +
                                                  " wants " + std::to_string(wantedByte9(command.code))};
}

bool takesWord12(std::uint8_t code)
{
    return code == CMD_ERASE_AREA || code == CMD_SECTOR_SELECT || code == CMD_FLASH_READ;
}

bool takesWord16(std::uint8_t code)
{
    return code == CMD_ERASE_AREA || code == CMD_FLASH_READ || code == CMD_IMAGE_LENGTH;
}

std::optional<Breach> lengthBreach(const Command& command, std::span<const std::uint8_t> transfer)
{
    // Applied even without strict checks: a data packet may carry at most kMaxPayload bytes, or
    // kMaxNandPayload for NAND data, and a flash read must ask for 1 to kMaxPayload bytes.
    const std::size_t limit = command.code == CMD_NAND_DATA ? kMaxNandPayload : kMaxPayload;
    if (isDataPacketCode(command.code) && command.payload.size() > limit)
        return Breach{ProtocolRule::LengthLimit,
                      codeName(command.code) + " carries " + std::to_string(command.payload.size()) + " payload bytes"};
    if (command.code == CMD_FLASH_READ && (command.word16 == 0 || command.word16 > kMaxPayload))
        return Breach{ProtocolRule::LengthLimit, bytesAt(transfer, kFrameWord16Offset, 4)};
    return std::nullopt;
}

std::optional<Breach> strictBreach(const Command& command, std::span<const std::uint8_t> transfer)
{
    // A data packet's byte 9 and words lie inside its reserved header bytes, so they are checked
    // as zeros, never against the command rules below.
    if (isDataPacketCode(command.code))
        return nonZeroIn(transfer, kHeaderReserved);
    if (auto reserved = nonZeroIn(transfer, kFrameReserved))
        return reserved;
    if (auto byte9 = byte9Breach(command, transfer))
        return byte9;
    if (!takesWord12(command.code) && command.word12 != 0)
        return Breach{ProtocolRule::UnusedWord, bytesAt(transfer, kFrameWord12Offset, 4)};
    if (!takesWord16(command.code) && command.word16 != 0)
        return Breach{ProtocolRule::UnusedWord, bytesAt(transfer, kFrameWord16Offset, 4)};
    return std::nullopt;
}

} // namespace

bool isDataPacketCode(std::uint8_t code)
{
    return code == CMD_FLASH_DATA || code == CMD_NAND_DATA || code == CMD_PARAM_DATA;
}

bool isCommandCode(std::uint8_t code)
{
    return code >= CMD_FLASH_INFO && code <= CMD_NAND_INFO && code != 7;
}

bool looksLikeCommand(std::span<const std::uint8_t> transfer)
{
    // The size test comes first so that reading the end marker stays inside the transfer.
    return transfer.size() >= kFrameSize && readLe32(transfer, 0) == kStartMarker &&
           readLe32(transfer, kFrameEndOffset) == kEndMarker;
}

bool isWholeCommand(std::span<const std::uint8_t> transfer)
{
    // Decodes without the strict checks, so a boot image is told from a command by shape alone,
    // not by its reserved bytes.
    return decodeCommand(transfer, false).command.has_value();
}

DecodedCommand decodeCommand(std::span<const std::uint8_t> transfer, bool strict)
{
    if (transfer.size() < kFrameSize)
        return {std::nullopt, Breach{ProtocolRule::FrameLength, std::to_string(transfer.size()) + " bytes"}};
    if (!looksLikeCommand(transfer))
        return {std::nullopt, Breach{ProtocolRule::FrameMarkers,
                                     bytesAt(transfer, 0, 4) + " " + bytesAt(transfer, kFrameEndOffset, 4)}};
    Command command;
    command.code = transfer[kFrameCodeOffset];
    command.byte9 = transfer[kFrameByteArgOffset];
    command.word12 = readLe32(transfer, kFrameWord12Offset);
    command.word16 = readLe32(transfer, kFrameWord16Offset);
    command.word20 = readLe32(transfer, kFrameWord20Offset);
    if (!isCommandCode(command.code))
        return {std::nullopt, Breach{ProtocolRule::CommandCode, bytesAt(transfer, kFrameCodeOffset)}};
    if (isDataPacketCode(command.code)) {
        // The length word must count exactly the bytes behind the 32-byte header: a 132-byte
        // packet needs 100 there. The payload then views the transfer itself and is valid only
        // while the caller's buffer lives.
        if (readLe32(transfer, kDataLengthOffset) != transfer.size() - kFrameSize)
            return {std::nullopt, Breach{ProtocolRule::FrameLength, bytesAt(transfer, kDataLengthOffset, 4) + " with " +
                                                                        std::to_string(transfer.size() - kFrameSize) +
                                                                        " payload bytes"}};
        command.payload = transfer.subspan(kFrameSize);
    } else if (transfer.size() != kFrameSize) {
        return {std::nullopt, Breach{ProtocolRule::FrameLength,
                                     codeName(command.code) + " in " + std::to_string(transfer.size()) + " bytes"}};
    }
    if (auto breach = lengthBreach(command, transfer))
        return {std::nullopt, std::move(breach)};
    if (strict)
        if (auto breach = strictBreach(command, transfer))
            return {std::nullopt, std::move(breach)};
    return {command, std::nullopt};
}

std::uint8_t refusalStatus(std::span<const std::uint8_t> transfer)
{
    // looksLikeCommand guarantees 32 bytes before the code byte is read.
    if (looksLikeCommand(transfer) && transfer[kFrameCodeOffset] == CMD_FLASH_DATA)
        return STATUS_FLASH_DATA_FAILED_A;
    return STATUS_LINK_FAILED;
}

ResponseBlock::ResponseBlock() : bytes_(kResponseSize, 0) {}

std::span<std::uint8_t> ResponseBlock::start(std::uint8_t code, std::size_t length, std::uint32_t word12,
                                             std::uint32_t word16)
{
    // Longer payloads are cut to kMaxPayload, and the length word written below gives the cut
    // length.
    length = std::min(length, kMaxPayload);
    std::fill_n(bytes_.begin(), kResponseHeaderSize, std::uint8_t{0});
    writeLe32(bytes_, 0, kStartMarker);
    writeLe32(bytes_, kResponseLengthOffset, static_cast<std::uint32_t>(length));
    bytes_[kFrameCodeOffset] = code;
    writeLe32(bytes_, kResponseAreaStartOffset, word12);
    writeLe32(bytes_, kResponseAreaSizeOffset, word16);
    writeLe32(bytes_, kFrameEndOffset, kEndMarker);
    // Whatever an earlier response left behind the payload would be read with this one.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(kResponseHeaderSize + length), bytes_.end(),
              std::uint8_t{0});
    // The returned area itself is not cleared, so a caller of start must write all of its length
    // bytes.
    return std::span(bytes_).subspan(kResponseHeaderSize, length);
}

void ResponseBlock::fill(std::uint8_t code, std::span<const std::uint8_t> payload, std::uint32_t word12,
                         std::uint32_t word16)
{
    const auto area = start(code, payload.size(), word12, word16);
    // The copy is bounded by the area's clamped size, not the payload's, which is what cuts a
    // payload over 32768 bytes.
    std::copy_n(payload.begin(), area.size(), area.begin());
}

} // namespace quor
