#pragma once
// One event of a Linux usbmon capture, the form in which USB sniffers and Wireshark's USB
// dissector take transfers: the submission ('S') or completion ('C') of one URB, as the
// 64-byte header of link type 220 (DLT_USB_LINUX_MMAPPED) followed by the bytes captured.
//
// The header is libpcap's pcap_usb_header_mmapped: its multi-byte fields are in the byte order
// of the machine that wrote the capture, except the setup packet, which keeps the bus's
// little-endian order. The setup flag is 0 when the setup packet is present, else '-'; the
// data flag 0 when data follows, else '<' (IN submission) or '>' (OUT completion). The status
// is 0 when done, -EINPROGRESS on a submission, -errno on failure; the length what was asked
// for on a submission and what was done on a completion.

#include <pcap/dlt.h>
#include <pcap/usb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor {

inline constexpr int kUsbmonLinkType = DLT_USB_LINUX_MMAPPED;
inline constexpr std::size_t kUsbmonHeaderSize = sizeof(pcap_usb_header_mmapped);
static_assert(kUsbmonHeaderSize == 64, "usbmon's mmapped header is 64 bytes on every machine");

inline constexpr char kUsbmonSubmit = URB_SUBMIT;
inline constexpr char kUsbmonComplete = URB_COMPLETE;
inline constexpr std::uint8_t kUsbmonControl = URB_CONTROL;
inline constexpr std::uint8_t kUsbmonBulk = URB_BULK;
inline constexpr std::uint8_t kUsbmonDirectionIn = URB_TRANSFER_IN;

struct UsbmonEvent {
    std::uint64_t id = 0;
    char type = kUsbmonSubmit;
    std::uint8_t transferType = kUsbmonBulk;
    std::uint8_t endpoint = 0;
    std::uint8_t device = 0;
    std::uint16_t bus = 0;
    std::optional<std::array<std::uint8_t, sizeof(pcap_usb_setup)>> setup; // control submissions only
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
