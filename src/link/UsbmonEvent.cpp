/*
 * Turns a UsbmonEvent into one captured usbmon packet and back again. Both directions put each
 * header field at its offset in libpcap's pcap_usb_header_mmapped, and the data bytes start right
 * after the 64-byte header. Encoding works out the setup flag, the data flag and the data length
 * from the event's optional setup and its data. Decoding reads the setup only when its flag says
 * it is present, and cuts the data to what the packet holds.
 */
#include "link/UsbmonEvent.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <cstddef>

namespace quor {

namespace {

// usbmon writes its header in the capturing machine's order, and readers (libpcap, Wireshark)
// take the file's order for it; the setup packet alone is in the bus's order.
using Header = pcap_usb_header_mmapped;
// The offsets come from libpcap's struct, so every read and write lands where libpcap and
// Wireshark look for that field.
constexpr std::size_t kIdOffset = offsetof(Header, id);
constexpr std::size_t kTypeOffset = offsetof(Header, event_type);
constexpr std::size_t kTransferTypeOffset = offsetof(Header, transfer_type);
constexpr std::size_t kEndpointOffset = offsetof(Header, endpoint_number);
constexpr std::size_t kDeviceOffset = offsetof(Header, device_address);
constexpr std::size_t kBusOffset = offsetof(Header, bus_id);
constexpr std::size_t kSetupFlagOffset = offsetof(Header, setup_flag);
constexpr std::size_t kDataFlagOffset = offsetof(Header, data_flag);
constexpr std::size_t kSecondsOffset = offsetof(Header, ts_sec);
constexpr std::size_t kMicrosecondsOffset = offsetof(Header, ts_usec);
constexpr std::size_t kStatusOffset = offsetof(Header, status);
constexpr std::size_t kLengthOffset = offsetof(Header, urb_len);
constexpr std::size_t kDataLengthOffset = offsetof(Header, data_len);
constexpr std::size_t kSetupOffset = offsetof(Header, s.setup);

// Each field is written with its event member's width.
static_assert(sizeof(Header::id) == sizeof(UsbmonEvent::id) && sizeof(Header::bus_id) == sizeof(UsbmonEvent::bus) &&
              sizeof(Header::ts_sec) == sizeof(UsbmonEvent::seconds) &&
              sizeof(Header::ts_usec) == sizeof(UsbmonEvent::microseconds) &&
              sizeof(Header::status) == sizeof(UsbmonEvent::status) &&
              sizeof(Header::urb_len) == sizeof(UsbmonEvent::length) &&
              sizeof(Header::data_len) == sizeof(std::uint32_t));

// These flag bytes are written when the setup packet or the data is absent; a present one is
// flagged 0.
constexpr std::uint8_t kAbsent = '-';
constexpr std::uint8_t kInSubmission = '<';
constexpr std::uint8_t kOutCompletion = '>';

} // namespace

std::vector<std::uint8_t> encodeUsbmonEvent(const UsbmonEvent& event)
{
    // The vector starts all zero, so any field not written below, such as the setup area of an
    // event without setup, stays 0.
    std::vector<std::uint8_t> packet(kUsbmonHeaderSize + event.data.size());
    const std::span<std::uint8_t> header(packet);
    writeHost(header, kIdOffset, event.id);
    header[kTypeOffset] = static_cast<std::uint8_t>(event.type);
    header[kTransferTypeOffset] = event.transferType;
    header[kEndpointOffset] = event.endpoint;
    header[kDeviceOffset] = event.device;
    writeHost(header, kBusOffset, event.bus);
    header[kSetupFlagOffset] = event.setup ? 0 : kAbsent;
    // With data, the flag is 0. Without data, an IN submission gets '<' and every other event gets
    // '>', for example an OUT submission with no data or any completion that carries none.
    if (!event.data.empty())
        header[kDataFlagOffset] = 0;
    else
        header[kDataFlagOffset] = event.type == kUsbmonSubmit && event.isIn() ? kInSubmission : kOutCompletion;
    writeHost(header, kSecondsOffset, event.seconds);
    writeHost(header, kMicrosecondsOffset, event.microseconds);
    writeHost(header, kStatusOffset, event.status);
    writeHost(header, kLengthOffset, event.length);
    // data_len is the number of bytes actually carried, while urb_len keeps event.length, so a
    // packet can announce 512 in urb_len and carry 0 bytes.
    writeHost(header, kDataLengthOffset, static_cast<std::uint32_t>(event.data.size()));
    if (event.setup)
        std::copy(event.setup->begin(), event.setup->end(), packet.begin() + kSetupOffset);
    std::copy(event.data.begin(), event.data.end(), packet.begin() + kUsbmonHeaderSize);
    return packet;
}

std::optional<UsbmonEvent> decodeUsbmonEvent(std::span<const std::uint8_t> packet)
{
    if (packet.size() < kUsbmonHeaderSize)
        return std::nullopt;
    UsbmonEvent event;
    event.id = readHost<std::uint64_t>(packet, kIdOffset);
    event.type = static_cast<char>(packet[kTypeOffset]);
    event.transferType = packet[kTransferTypeOffset];
    event.endpoint = packet[kEndpointOffset];
    event.device = packet[kDeviceOffset];
    event.bus = readHost<std::uint16_t>(packet, kBusOffset);
    // Only flag 0 means a setup packet is present; '-' or any other byte leaves setup empty. The
    // data flag is never read back.
    if (packet[kSetupFlagOffset] == 0) {
        event.setup.emplace();
        std::copy_n(packet.begin() + kSetupOffset, event.setup->size(), event.setup->begin());
    }
    event.seconds = readHost<std::int64_t>(packet, kSecondsOffset);
    event.microseconds = readHost<std::int32_t>(packet, kMicrosecondsOffset);
    event.status = readHost<std::int32_t>(packet, kStatusOffset);
    event.length = readHost<std::uint32_t>(packet, kLengthOffset);
    // The announced length is clamped to what follows the header. A data_len of 512 with 100 bytes
    // after the header gives 100 bytes; a data_len of 4 with 10 bytes after it gives 4.
    const std::size_t announced = readHost<std::uint32_t>(packet, kDataLengthOffset);
    const auto data = packet.subspan(kUsbmonHeaderSize);
    event.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(announced, data.size())));
    return event;
}

} // namespace quor
