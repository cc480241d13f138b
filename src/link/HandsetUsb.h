#pragma once
// The handset on USB: who it says it is, its interface and endpoints, how the 10-byte control
// request travels over the bus, and how every bus names the handset's interface and pipes.
// The libusb bus, the capture and replay buses, the hot-plug watch, the packaged udev rule
// (cmake/QuorInstall.cmake reads the ids from here) and the tests' emulated USB all take these
// from this one place.

#include "link/Protocol.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quor {

// Device identity.
inline constexpr std::uint16_t kHandsetVendorId = 0x114F;
inline constexpr std::uint16_t kHandsetProductId = 0x2810;

namespace handsetusb {

// "usb#vid_114f&pid_2810": the ids in the lower-case hex that device paths spell them in.
consteval std::array<char, 21> devicePathPattern()
{
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::array<char, 21> text{'u', 's', 'b', '#', 'v', 'i', 'd', '_', 0, 0, 0, 0, '&', 'p', 'i', 'd', '_', 0, 0, 0, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned shift = 12 - 4 * static_cast<unsigned>(i);
        text[8 + i] = kDigits[static_cast<std::size_t>((kHandsetVendorId >> shift) & 0xFu)];
        text[17 + i] = kDigits[static_cast<std::size_t>((kHandsetProductId >> shift) & 0xFu)];
    }
    return text;
}

inline constexpr std::array<char, 21> kDevicePathPatternText = devicePathPattern();

} // namespace handsetusb

// What every interface path of a handset contains, whatever bus lists it; the link opens the
// first listed path that contains it (case-sensitive).
inline constexpr std::string_view kDevicePathPattern(handsetusb::kDevicePathPatternText.data(),
                                                     handsetusb::kDevicePathPatternText.size());
inline constexpr std::string_view kDeviceInterfaceClass = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";
inline constexpr std::uint32_t kControlCode = 0x22000C;

// A pipe path is the interface path, the separator, then the pipe's name.
inline constexpr char kPipeSeparator = '\\';
inline constexpr std::string_view kReadPipeName = "PIPE00";  // bulk IN
inline constexpr std::string_view kWritePipeName = "PIPE01"; // bulk OUT

// An interface path fixed at compile time: a bus's prefix, the pattern, '#', then the place.
template <std::size_t Size> struct InterfacePathText {
    std::array<char, Size> chars{};
    constexpr std::string_view view() const { return {chars.data(), chars.size()}; }
};

template <std::size_t PrefixSize, std::size_t PlaceSize>
consteval auto interfacePathText(const char (&prefix)[PrefixSize], const char (&place)[PlaceSize])
{
    InterfacePathText<PrefixSize - 1 + kDevicePathPattern.size() + 1 + PlaceSize - 1> text;
    auto out = std::copy_n(prefix, PrefixSize - 1, text.chars.begin());
    out = std::copy(kDevicePathPattern.begin(), kDevicePathPattern.end(), out);
    *out++ = '#';
    std::copy_n(place, PlaceSize - 1, out);
    return text;
}

// The handset's interface and its two bulk endpoints, as its descriptors give them. The libusb
// bus still looks them up in the descriptors; a capture shows these whatever carried the calls.
inline constexpr std::uint8_t kHandsetInterfaceNumber = 0;
inline constexpr std::uint8_t kHandsetBulkInEndpoint = 0x81;  // PIPE00: responses
inline constexpr std::uint8_t kHandsetBulkOutEndpoint = 0x02; // PIPE01: frames and data

// The control request is two vendor requests to the interface: the 10-byte block goes out as
// the data stage of the first, and the second reads back the one status byte.
inline constexpr std::uint8_t kBlockRequestType = 0x41; // vendor, host to device, interface
inline constexpr std::uint8_t kBlockRequest = 0x01;
inline constexpr std::uint8_t kStatusRequestType = 0xC1; // vendor, device to host, interface
inline constexpr std::uint8_t kStatusRequest = 0x02;
inline constexpr std::uint16_t kStatusLength = 1;

// A setup packet (wValue 0, wIndex the interface), in the bus's little-endian order.
inline constexpr std::size_t kSetupPacketSize = 8;
constexpr std::array<std::uint8_t, kSetupPacketSize> vendorSetup(std::uint8_t requestType, std::uint8_t request,
                                                                 std::uint16_t interfaceNumber, std::uint16_t length)
{
    return {requestType,
            request,
            0,
            0,
            static_cast<std::uint8_t>(interfaceNumber),
            static_cast<std::uint8_t>(interfaceNumber >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

inline constexpr auto kBlockSetup = vendorSetup(kBlockRequestType, kBlockRequest, kHandsetInterfaceNumber,
                                                static_cast<std::uint16_t>(kControlRequestSize));
inline constexpr auto kStatusSetup =
    vendorSetup(kStatusRequestType, kStatusRequest, kHandsetInterfaceNumber, kStatusLength);

} // namespace quor
