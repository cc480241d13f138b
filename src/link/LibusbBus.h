#pragma once
// Real handsets through libusb. See docs/usb-link.md for the carrier: how the control request
// travels, which endpoints the pipes are, what the interface paths look like and how a close
// from another thread breaks a transfer.

#include "link/LibusbInterfacePath.h"
#include "link/UsbBus.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quor {

class LibusbContext;
class LibusbDevice;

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
    // The bus's one libusb context, started on first use; none while libusb cannot start.
    std::shared_ptr<LibusbContext> context();
    // The device object of that place, shared while any handle of it lives.
    std::shared_ptr<LibusbDevice> deviceFor(const std::string& interfacePath, OpenFailure& failure);

    std::mutex mutex_;
    std::shared_ptr<LibusbContext> context_;
    std::map<std::string, std::weak_ptr<LibusbDevice>> devices_; // by interface path
};

} // namespace quor
