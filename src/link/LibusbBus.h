#pragma once
// Real handsets through libusb. See docs/usb-link.md for the carrier: how the control request
// travels, which endpoints the pipes are, what the interface paths look like and how a close
// from another thread breaks a transfer.

#include "link/UsbBus.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

class LibusbDevice;

// What every interface path of this bus starts with.
inline constexpr std::string_view kLibusbInterfacePrefix = "libusb:";

class LibusbBus : public UsbBus {
public:
    LibusbBus();
    ~LibusbBus() override;

    // Handsets (vendor 0x114F, product 0x2810) in libusb's enumeration order. Empty when
    // libusb cannot start (no USB on this machine).
    std::vector<std::string> listInterfaces() override;

    // Opens the handset and claims its interface on the first handle of a device; the control
    // handle and the two pipes of one device share that claim. nullptr when the device is gone,
    // cannot be opened (permissions) or its interface cannot be claimed.
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    // The reasons: no permission on the device node, the interface claimed by another
    // program (busy), the device gone, or libusb's error name.
    OpenResult tryOpen(const std::string& path) override;
    // Opens the device and claims its interface for a moment, as a job would (a kernel
    // driver bound to it is left alone). A device this bus holds open is accessible.
    OpenFailure checkAccess(const std::string& interfacePath) override;

private:
    // The device object of that place, shared while any handle of it lives.
    std::shared_ptr<LibusbDevice> deviceFor(const std::string& interfacePath, OpenFailure& failure);

    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<LibusbDevice>> devices_; // by interface path
};

// The interface path of the handset at this place on the machine: "libusb:usb#vid_114f&pid_2810"
// followed by "#bus-<bus>-port-<p1>.<p2>..." (or "#bus-<bus>-dev-<address>" when the port
// chain is unknown). Places stay the same while the handset stays plugged into the same port.
std::string libusbInterfacePath(std::uint8_t busNumber, std::span<const std::uint8_t> portNumbers,
                                std::uint8_t deviceAddress);

} // namespace quor
