#pragma once
// The rules of the downloader protocol that the handset side can observe, and a breach of one
// as the simulated handset records it.
//
// A rule is only what a handset could tell from the wire: the bytes of each control request,
// frame, header and bulk packet, their order and their lengths, and the time between the boot
// images and what follows them. How the host splits one bulk transfer into write calls is not
// a rule as long as no short packet falls inside it: the packets on the wire are the same.
//
// Two families: framing rules fix the shape of what the tool sends, whatever the handset
// answered before; exchange rules fix the order and timing of the conversation, which a tool
// follows from the answers it gets (so answers garbled on the way can make it break them).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quor {

enum class ProtocolRule : std::uint8_t {
    // Control requests.
    ControlBlock,         // 0x17 0x03 kind 0 | 0 0 | count | 1 0, kind 0 to 2
    StatusNotRead,        // every control write is followed by the read of its status byte
    StatusWithoutRequest, // a status byte is read only after a control write
    // Transfers.
    OpenTransfer,         // no announcement while an announced transfer is unfinished
    BytesWithoutTransfer, // OUT bytes only inside an announced transfer
    ShortPacketInside,    // a short packet ends a transfer: no bytes of it follow one
    TransferLength,       // exactly the announced bytes, then kind 1 with count 0
    DoneWithoutTransfer,  // kind 1 only after an announced transfer
    ChunkAnnouncement,    // chunks of min(left, 0x8000), only for the downloader, then kind 0 with their sum
    // Boot.
    BootOrder,        // bootstrap, then downloader, then commands; a boot image is not empty
                      // and is not a whole command frame or data packet
    DownloaderChunks, // the downloader is chunk-announced exactly when over 0x8000 bytes
    BootstrapPause,   // nothing on the control pipe within the pause after the bootstrap
    DownloaderPause,  // nor within the pause after the downloader
    // Frames and data headers.
    FrameMarkers,    // 0x12345678 at 0, 0x87654321 at 28
    FrameLength,     // a command frame is 32 bytes; a data header's word 4 is its payload length
    CommandCode,     // codes 1 to 19 except 7
    ReservedBytes,   // 4-7, 10-11, 20-27 of a frame and 9-27 of a data header are zero
    ByteArgument,    // byte 9: an area a download uses (3, 5, 6) for 11, 1 for 18, 0 otherwise
    UnusedWord,      // words 12 and 16 are 0 where the command takes no such argument
    LengthLimit,     // payload at most 32768 (32508 for NAND); a flash read asks 1 to 32768
    ParameterPacket, // a command 17 payload is one well-formed parameter packet
    // The conversation after the boot.
    ResponseNotRead,     // a response the tool is owed is read before the next command
    ReadWithoutResponse, // a response is read only when one is owed
    CommandOrder,        // polls only while their erase runs; sector reads and flash data only after
                         // a select; NAND data only after a NAND init
    FinalizeOrder,       // 13, 12, 18, 14 follow each other
    // Writing the flash and the NAND.
    ReadBackFirst,   // flash data only once the selection was read back to its last piece
    FlashPacketSize, // a flash data packet carries min(32768, bytes left of its sector)
    WholeSector,     // a selection whose data began is written to its sector's end first
    NandPacketSize,  // NAND data packets of 32508 bytes; a shorter one ends the image
    BinaryFinalize,  // a binary written from address 0 is followed by 13 before anything else
    ImageLength,     // command 12 carries the length of the binary just written
};

struct RuleInfo {
    ProtocolRule rule;
    std::string_view name;    // short, stable: used in the violation texts
    std::string_view summary; // the rule in one line
    bool strictOnly;          // checked in strict mode only; the others are checked always
    bool framing;             // a framing rule (else an exchange rule)
};

std::span<const RuleInfo> protocolRules();
const RuleInfo& ruleInfo(ProtocolRule rule);

// What a check found: the rule and the bytes at fault.
struct Breach {
    ProtocolRule rule;
    std::string detail;
};

// A breach as recorded: where in the session it happened ("control request 7 (kind 0)",
// "transfer 12 (command 18)", "read 3") and what was wrong.
struct ProtocolViolation {
    ProtocolRule rule;
    std::string where;
    std::string detail;

    // "<rule name>: <where>: <detail>"
    std::string text() const;
};

// Where in a session something happened, kept as numbers: the text is only made when a
// violation is recorded, so the thousands of requests of a clean session cost no string.
struct SessionPlace {
    enum class Kind : std::uint8_t { ControlRequest, Transfer, Write, Read };
    Kind kind = Kind::Transfer;
    std::uint64_t number = 0;   // of the control request, transfer or read in the session, from 1
    int detail = -1;            // the control request's kind, or the transfer's command code
    std::uint64_t transfer = 0; // a write's or read's latest transfer (0: none yet)

    // "control request 7 (kind 0)", "transfer 12 (command 18)", "a write after transfer 3",
    // "a write before any transfer", "read 3 after transfer 9".
    std::string text() const;
};

// "[9]=00" for one byte; "[4..7]=01 00 00 00" for a run, at most 16 bytes shown.
std::string bytesAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count = 1);

} // namespace quor
