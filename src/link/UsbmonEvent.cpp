#include "link/UsbmonEvent.h"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace quor {

namespace {

// usbmon writes its header in the capturing machine's order, and readers (libpcap, Wireshark)
// take the file's order for it; the setup packet alone is in the bus's order.
template <typename T>
void putNative(std::span<std::uint8_t> bytes, std::size_t offset, T value)
{
    using U = std::make_unsigned_t<T>;
    const auto raw = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = std::endian::native == std::endian::little ? i : sizeof(T) - 1 - i;
        bytes[offset + i] = static_cast<std::uint8_t>(raw >> (8 * shift));
    }
}

template <typename T>
T getNative(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    using U = std::make_unsigned_t<T>;
    U raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = std::endian::native == std::endian::little ? i : sizeof(T) - 1 - i;
        raw = static_cast<U>(raw | static_cast<U>(static_cast<U>(bytes[offset + i]) << (8 * shift)));
    }
    return static_cast<T>(raw);
}

constexpr std::size_t kIdOffset = 0;
constexpr std::size_t kTypeOffset = 8;
constexpr std::size_t kTransferTypeOffset = 9;
constexpr std::size_t kEndpointOffset = 10;
constexpr std::size_t kDeviceOffset = 11;
constexpr std::size_t kBusOffset = 12;
constexpr std::size_t kSetupFlagOffset = 14;
constexpr std::size_t kDataFlagOffset = 15;
constexpr std::size_t kSecondsOffset = 16;
constexpr std::size_t kMicrosecondsOffset = 24;
constexpr std::size_t kStatusOffset = 28;
constexpr std::size_t kLengthOffset = 32;
constexpr std::size_t kDataLengthOffset = 36;
constexpr std::size_t kSetupOffset = 40;

constexpr std::uint8_t kAbsent = '-';
constexpr std::uint8_t kInSubmission = '<';
constexpr std::uint8_t kOutCompletion = '>';

} // namespace

std::vector<std::uint8_t> encodeUsbmonEvent(const UsbmonEvent& event)
{
    std::vector<std::uint8_t> packet(kUsbmonHeaderSize + event.data.size());
    const std::span<std::uint8_t> header(packet);
    putNative(header, kIdOffset, event.id);
    header[kTypeOffset] = static_cast<std::uint8_t>(event.type);
    header[kTransferTypeOffset] = event.transferType;
    header[kEndpointOffset] = event.endpoint;
    header[kDeviceOffset] = event.device;
    putNative(header, kBusOffset, event.bus);
    header[kSetupFlagOffset] = event.setup ? 0 : kAbsent;
    if (!event.data.empty())
        header[kDataFlagOffset] = 0;
    else
        header[kDataFlagOffset] = event.type == kUsbmonSubmit && event.isIn() ? kInSubmission : kOutCompletion;
    putNative(header, kSecondsOffset, event.seconds);
    putNative(header, kMicrosecondsOffset, event.microseconds);
    putNative(header, kStatusOffset, event.status);
    putNative(header, kLengthOffset, event.length);
    putNative(header, kDataLengthOffset, static_cast<std::uint32_t>(event.data.size()));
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
    event.id = getNative<std::uint64_t>(packet, kIdOffset);
    event.type = static_cast<char>(packet[kTypeOffset]);
    event.transferType = packet[kTransferTypeOffset];
    event.endpoint = packet[kEndpointOffset];
    event.device = packet[kDeviceOffset];
    event.bus = getNative<std::uint16_t>(packet, kBusOffset);
    if (packet[kSetupFlagOffset] == 0) {
        event.setup.emplace();
        std::copy_n(packet.begin() + kSetupOffset, event.setup->size(), event.setup->begin());
    }
    event.seconds = getNative<std::int64_t>(packet, kSecondsOffset);
    event.microseconds = getNative<std::int32_t>(packet, kMicrosecondsOffset);
    event.status = getNative<std::int32_t>(packet, kStatusOffset);
    event.length = getNative<std::uint32_t>(packet, kLengthOffset);
    const std::size_t announced = getNative<std::uint32_t>(packet, kDataLengthOffset);
    const auto data = packet.subspan(kUsbmonHeaderSize);
    event.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(announced, data.size())));
    return event;
}

} // namespace quor
