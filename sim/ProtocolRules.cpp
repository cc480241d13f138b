/*
 * Holds the table of protocol rules with their names, one-line summaries and flags, looks a rule
 * up in it, and turns recorded breaches and session places into the texts shown for them.
 * SessionPlace keeps only numbers until text() is called. bytesAt renders the bytes a breach
 * refers to as a short hex excerpt that ProtocolViolation details can carry.
 */
#include "sim/ProtocolRules.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quor {

namespace {

using R = ProtocolRule;

// One row per ProtocolRule, in the enum's order: rule, name, summary, whether it is checked in
// strict mode only, and whether it is a framing rule. A row's name need not follow its enumerator:
// ByteArgument's row is named byte-9.
constexpr std::array kRules = {
    RuleInfo{R::ControlBlock, "control-block", "a control request is 17 03, kind 0 to 2, 0 00 00, the count, 01 00",
             false, true},
    RuleInfo{R::StatusNotRead, "status-not-read", "every control write is followed by the read of its status byte",
             true, false},
    RuleInfo{R::StatusWithoutRequest, "status-without-request", "a status byte is read only after a control write",
             false, false},
    RuleInfo{R::OpenTransfer, "open-transfer", "no announcement while an announced transfer is unfinished", true,
             false},
    RuleInfo{R::BytesWithoutTransfer, "bytes-without-transfer", "OUT bytes only inside an announced transfer", false,
             false},
    RuleInfo{R::ShortPacketInside, "short-packet-inside",
             "a short packet ends a transfer: every write but its last is a whole number of packets", true, true},
    RuleInfo{R::TransferLength, "transfer-length", "exactly the announced bytes arrive, then kind 1 with count 0",
             false, false},
    RuleInfo{R::DoneWithoutTransfer, "done-without-transfer", "kind 1 only after an announced transfer", false, false},
    RuleInfo{R::ChunkAnnouncement, "chunk-announcement",
             "chunks of min(left, 0x8000), only for the downloader, then kind 0 with the low 16 bits of their sum",
             false, false},
    RuleInfo{R::BootOrder, "boot-order",
             "bootstrap, then downloader, then commands; a boot image is not empty and is not a whole command "
             "frame or data packet",
             false, false},
    RuleInfo{R::DownloaderChunks, "downloader-chunks",
             "the downloader is chunk-announced exactly when it is over 0x8000 bytes", false, false},
    RuleInfo{R::BootstrapPause, "bootstrap-pause", "no control request within the pause after the bootstrap", true,
             false},
    RuleInfo{R::DownloaderPause, "downloader-pause", "no control request within the pause after the downloader", true,
             false},
    RuleInfo{R::FrameMarkers, "frame-markers", "a frame starts with 78 56 34 12 and ends with 21 43 65 87", false,
             true},
    RuleInfo{R::FrameLength, "frame-length",
             "a command frame is 32 bytes; a data header's word 4 is the length of its payload", false, true},
    RuleInfo{R::CommandCode, "command-code", "command codes are 1 to 19 except 7", false, true},
    RuleInfo{R::ReservedBytes, "reserved-bytes",
             "bytes 4-7, 10-11 and 20-27 of a frame, and 9-27 of a data header, are zero", true, true},
    RuleInfo{R::ByteArgument, "byte-9",
             "byte 9 is the index of an area a download uses (3, 5 or 6) for 11, 1 for 18 and 0 for every other code",
             true, true},
    RuleInfo{R::UnusedWord, "unused-word", "words 12 and 16 are 0 where the command takes no such argument", true,
             true},
    RuleInfo{R::LengthLimit, "length-limit",
             "payloads hold at most 32768 bytes (32508 for NAND); a flash read asks for 1 to 32768 bytes", false, true},
    RuleInfo{R::ParameterPacket, "parameter-packet",
             "a command 17 payload is one parameter packet: 0E, size + 6, id, size, 00, data, XOR checksum", false,
             true},
    RuleInfo{R::ResponseNotRead, "response-not-read", "a response the tool is owed is read before the next command",
             true, false},
    RuleInfo{R::ReadWithoutResponse, "read-without-response", "a response is read only when one is owed", true, false},
    RuleInfo{R::CommandOrder, "command-order",
             "polls only while their erase runs, sector reads and flash data only after a select, NAND data only "
             "after a NAND init",
             false, false},
    RuleInfo{R::FinalizeOrder, "finalize-order", "the finalize commands come as 13, 12, 18, 14", true, false},
    RuleInfo{R::ReadBackFirst, "read-back-first",
             "flash data only once the selected sector was read back to its last piece", true, false},
    RuleInfo{R::FlashPacketSize, "flash-packet-size",
             "a flash data packet carries min(32768, bytes left of the selected sector)", true, false},
    RuleInfo{R::WholeSector, "whole-sector",
             "once flash data for a selection began, it runs to the sector's end before any other command", true,
             false},
    RuleInfo{R::NandPacketSize, "nand-packet-size",
             "NAND data packets carry 32508 bytes but the last of an image: after a shorter one, no NAND data "
             "before the next NAND init",
             true, false},
    RuleInfo{R::BinaryFinalize, "binary-finalize",
             "a binary written from address 0 is finalized (13 first) before anything else", true, false},
    RuleInfo{R::ImageLength, "image-length",
             "command 12 after a binary carries its length: the flash word there is the XOR of the words before "
             "it, in the last sector written",
             true, false},
};

} // namespace

std::span<const RuleInfo> protocolRules()
{
    // The table has static storage, so the returned span stays valid for the whole program.
    return kRules;
}

const RuleInfo& ruleInfo(ProtocolRule rule)
{
    // A linear scan over the rows, so lookup does not depend on the row order.
    for (const RuleInfo& info : kRules)
        if (info.rule == rule)
            return info;
    return kRules.front(); // unreachable: every rule has its row
}

std::string ProtocolViolation::text() const
{
    // For example: "frame-markers: transfer 12 (command 18): [0..3]=00 00 00 00". When detail is
    // empty, it is left out together with its separator.
    std::string line(ruleInfo(rule).name);
    line += ": ";
    line += where;
    if (!detail.empty()) {
        line += ": ";
        line += detail;
    }
    return line;
}

std::string SessionPlace::text() const
{
    switch (kind) {
    case Kind::ControlRequest:
        // A detail below 0 means no kind or command code is known, and the parenthesis is dropped.
        return "control request " + std::to_string(number) +
               (detail >= 0 ? " (kind " + std::to_string(detail) + ")" : std::string());
    case Kind::Transfer:
        return "transfer " + std::to_string(number) +
               (detail >= 0 ? " (command " + std::to_string(detail) + ")" : std::string());
    case Kind::Write:
        // A transfer number of 0 gives the "before any transfer" wording.
        return transfer ? "a write after transfer " + std::to_string(transfer) : "a write before any transfer";
    case Kind::Read:
        return "read " + std::to_string(number) + " after transfer " + std::to_string(transfer);
    }
    // Reached only for a kind value outside the four enumerators.
    return {};
}

std::string bytesAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count)
{
    constexpr std::size_t kShown = 16;
    // With 10 bytes, offset 12 gives "[12]=(none)".
    if (offset >= bytes.size())
        return "[" + std::to_string(offset) + "]=(none)";
    // The count is clipped to the bytes there: with 10 bytes, offset 8 and count 5 become [8..9].
    // The range shown stays the full clipped range even when only 16 bytes are printed.
    count = std::min(count, bytes.size() - offset);
    std::string text = "[" + std::to_string(offset);
    if (count > 1)
        text += ".." + std::to_string(offset + count - 1);
    text += "]=";
    // Eight characters hold " %02x" (three characters) plus its terminator.
    char hex[8];
    for (std::size_t i = 0; i < std::min(count, kShown); ++i) {
        // A space goes before every byte but the first.
        std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", bytes[offset + i]);
        text += hex;
    }
    if (count > kShown)
        text += " ...";
    return text;
}

} // namespace quor
