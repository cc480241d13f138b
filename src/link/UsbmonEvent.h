#pragma once
// One event of a Linux usbmon capture, the form in which USB sniffers and Wireshark's USB
// dissector take transfers: the submission ('S') or completion ('C') of one URB, as the
// 64-byte header of link type 220 (DLT_USB_LINUX_MMAPPED) followed by the bytes captured.
//
// Header layout (multi-byte fields in the byte order of the machine that wrote the capture,
// except the setup packet, which keeps the bus's little-endian order):
//   0  u64 URB id (the same for its submission and completion)
//   8  u8  event type 'S', 'C' or 'E'
//   9  u8  transfer type: 2 control, 3 bulk
//   10 u8  endpoint, 0x80 set for IN
//   11 u8  device address
//   12 u16 bus number
//   14 u8  setup flag: 0 when the setup packet at 40 is present, else '-'
//   15 u8  data flag: 0 when data follows, else '<' (IN submission) or '>' (OUT completion)
//   16 s64 seconds,  24 s32 microseconds
//   28 s32 status: 0 done, -EINPROGRESS on a submission, -errno on failure
//   32 u32 length: requested on a submission, done on a completion
//   36 u32 bytes of data that follow the header
//   40 u8[8] setup packet, 48 s32 interval, 52 s32 start frame, 56 u32 transfer flags,
//   60 u32 isochronous descriptors

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor {

inline constexpr int kUsbmonLinkType = 220; // DLT_USB_LINUX_MMAPPED
inline constexpr std::size_t kUsbmonHeaderSize = 64;

inline constexpr char kUsbmonSubmit = 'S';
inline constexpr char kUsbmonComplete = 'C';
inline constexpr std::uint8_t kUsbmonControl = 2;
inline constexpr std::uint8_t kUsbmonBulk = 3;
inline constexpr std::uint8_t kUsbmonDirectionIn = 0x80;

struct UsbmonEvent {
    std::uint64_t id = 0;
    char type = kUsbmonSubmit;
    std::uint8_t transferType = kUsbmonBulk;
    std::uint8_t endpoint = 0;
    std::uint8_t device = 0;
    std::uint16_t bus = 0;
    std::optional<std::array<std::uint8_t, 8>> setup; // control submissions only
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    std::int32_t status = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> data; // what the capture holds of the transfer's bytes

    bool isIn() const { return (endpoint & kUsbmonDirectionIn) != 0; }
    bool operator==(const UsbmonEvent&) const = default;
};

// The header and the data, as one captured packet.
std::vector<std::uint8_t> encodeUsbmonEvent(const UsbmonEvent& event);
// Nothing when the packet is shorter than the header. Data beyond the packet's end (a capture
// cut at its snapshot length) is simply not there.
std::optional<UsbmonEvent> decodeUsbmonEvent(std::span<const std::uint8_t> packet);

} // namespace quor
