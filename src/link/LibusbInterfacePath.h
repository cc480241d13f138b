#pragma once
// How the libusb bus names a handset: by its place on the machine, not by the device instance,
// so the path stays the same while the handset stays plugged into the same port.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quor {

// What every interface path of the libusb bus starts with.
inline constexpr std::string_view kLibusbInterfacePrefix = "libusb:";

// The interface path of the handset at this place on the machine: "libusb:usb#vid_114f&pid_2810"
// followed by "#bus-<bus>-port-<p1>.<p2>..." (or "#bus-<bus>-dev-<address>" when the port
// chain is unknown).
std::string libusbInterfacePath(std::uint8_t busNumber, std::span<const std::uint8_t> portNumbers,
                                std::uint8_t deviceAddress);

} // namespace quor
