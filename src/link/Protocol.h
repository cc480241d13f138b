#pragma once
// The wire protocol between the tool and the downloader on the handset: the constants both
// sides share. The simulated handset depends on this header and nothing else of the link.
// How the handset and its pipes appear on the bus is in HandsetUsb.h.

#include <cstddef>
#include <cstdint>

namespace quor {

// Control request: 10 bytes, answered with one status byte.
inline constexpr std::size_t kControlRequestSize = 10;
inline constexpr std::uint8_t kControlByte0 = 0x17;     // offset 0
inline constexpr std::uint8_t kControlByte1 = 0x03;     // offset 1
inline constexpr std::size_t kControlKindOffset = 2;    // 1 byte
inline constexpr std::size_t kControlCountOffset = 6;   // 2 bytes, low 16 bits of the count
inline constexpr std::size_t kControlTrailerOffset = 8; // 2 bytes, always 1
inline constexpr std::uint8_t CONTROL_KIND_SEND = 0;
inline constexpr std::uint8_t CONTROL_KIND_DONE = 1;
inline constexpr std::uint8_t CONTROL_KIND_CHUNK = 2;

// Status bytes with a meaning of their own on the handshake.
inline constexpr std::uint8_t STATUS_OK = 0;
inline constexpr std::uint8_t STATUS_LINK_FAILED = 1; // link closed, write failed, or every try failed
inline constexpr std::uint8_t STATUS_RESEND = 2;
inline constexpr std::uint8_t STATUS_NOT_READY = 0xFF;

// Command frame and data-packet header: 32 bytes each.
inline constexpr std::size_t kFrameSize = 32;
inline constexpr std::uint32_t kStartMarker = 0x12345678; // offset 0
inline constexpr std::uint32_t kEndMarker = 0x87654321;   // offset 28
inline constexpr std::size_t kFrameCodeOffset = 8;        // 1 byte
inline constexpr std::size_t kFrameByteArgOffset = 9;     // 1 byte
inline constexpr std::size_t kFrameWord12Offset = 12;
inline constexpr std::size_t kFrameWord16Offset = 16;
inline constexpr std::size_t kFrameWord20Offset = 20;
inline constexpr std::size_t kFrameEndOffset = 28;
inline constexpr std::size_t kDataLengthOffset = 4; // payload length of a data packet

// Responses: always read as one block.
inline constexpr std::size_t kResponseHeaderSize = 32;
inline constexpr std::size_t kMaxPayload = 32768;
inline constexpr std::size_t kResponseSize = kResponseHeaderSize + kMaxPayload; // 32800
inline constexpr std::size_t kResponseLengthOffset = 4;
inline constexpr std::size_t kResponseAreaStartOffset = 12;
inline constexpr std::size_t kResponseAreaSizeOffset = 16;

// Transfer limits.
inline constexpr std::size_t kImageChunkSize = 0x8000;
inline constexpr std::size_t kMaxNandPayload = 32508;
inline constexpr int kPacketTries = 5;
inline constexpr int kImageTries = 3;

// Command codes.
inline constexpr std::uint8_t CMD_FLASH_INFO = 1;
inline constexpr std::uint8_t CMD_ERASE_ALL = 2;
inline constexpr std::uint8_t CMD_ERASE_ALL_POLL = 3;
inline constexpr std::uint8_t CMD_ERASE_AREA = 4;
inline constexpr std::uint8_t CMD_ERASE_AREA_POLL = 5;
inline constexpr std::uint8_t CMD_SECTOR_SELECT = 6;
inline constexpr std::uint8_t CMD_SECTOR_READ = 8;
inline constexpr std::uint8_t CMD_FLASH_DATA = 9;
inline constexpr std::uint8_t CMD_FLASH_READ = 10;
inline constexpr std::uint8_t CMD_AREA_INFO = 11;
inline constexpr std::uint8_t CMD_IMAGE_LENGTH = 12;
inline constexpr std::uint8_t CMD_FINALIZE_FIRST = 13;
inline constexpr std::uint8_t CMD_FINALIZE_LAST = 14;
inline constexpr std::uint8_t CMD_NAND_INIT = 15;
inline constexpr std::uint8_t CMD_NAND_DATA = 16;
inline constexpr std::uint8_t CMD_PARAM_DATA = 17;
inline constexpr std::uint8_t CMD_FMS_INIT = 18;
inline constexpr std::uint8_t CMD_NAND_INFO = 19;

// Command-specific status results.
inline constexpr std::uint8_t STATUS_FMS_FAILED = 5;           // command 18
inline constexpr std::uint8_t STATUS_ERASE_DONE = 11;          // commands 3 and 5
inline constexpr std::uint8_t STATUS_AREA_ERASE_DONE = 12;     // command 5
inline constexpr std::uint8_t STATUS_MORE_PIECES = 13;         // command 8
inline constexpr std::uint8_t STATUS_FLASH_DATA_FAILED_A = 15; // command 9
inline constexpr std::uint8_t STATUS_FLASH_DATA_FAILED_B = 16; // command 9

} // namespace quor
