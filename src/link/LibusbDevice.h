#pragma once
// One opened handset: the device handle and its claimed interface, on the context of the bus
// that opened it. Every channel of the device holds it, so it is released when the last of
// them goes, and never while one of them still has a transfer in flight.

#include "link/LibusbDiscovery.h"
#include "link/LibusbHandles.h"
#include "link/OpenFailure.h"

#include <memory>
#include <string>

namespace quor {

class LibusbDevice {
public:
    struct Opening {
        std::shared_ptr<LibusbDevice> device;
        OpenFailure failure;
    };
    // Opens the handset at that place and claims its interface.
    static Opening open(std::shared_ptr<LibusbContext> context, const std::string& interfacePath);
    ~LibusbDevice();
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    libusb_context* context() const { return context_->get(); }
    libusb_device_handle* handle() const { return handle_.get(); }
    const InterfaceEndpoints& endpoints() const { return endpoints_; }
    // Read once as the device opens: it does not change while it is plugged in.
    const std::string& serialNumber() const { return serialNumber_; }

private:
    LibusbDevice(std::shared_ptr<LibusbContext> context, LibusbHandlePtr handle, InterfaceEndpoints endpoints);

    std::shared_ptr<LibusbContext> context_; // declared first: it must outlive the handle
    LibusbHandlePtr handle_;
    InterfaceEndpoints endpoints_;
    std::string serialNumber_;
    bool claimed_ = false;
};

} // namespace quor
