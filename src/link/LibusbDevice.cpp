#include "link/LibusbDevice.h"

namespace quor {

LibusbDevice::LibusbDevice(std::shared_ptr<LibusbContext> context, LibusbHandlePtr handle, InterfaceEndpoints endpoints)
    : context_(std::move(context)), handle_(std::move(handle)), endpoints_(endpoints)
{
}

LibusbDevice::Opening LibusbDevice::open(std::shared_ptr<LibusbContext> context, const std::string& interfacePath)
{
    Opening result;
    LibusbDeviceList list(context->get());
    const auto located = locateHandset(list, interfacePath, result.failure);
    if (!located)
        return result;
    libusb_device_handle* opened = nullptr;
    if (const int rc = libusb_open(located->device, &opened); rc != LIBUSB_SUCCESS) {
        result.failure = failureOf(rc, located->device);
        return result;
    }
    std::shared_ptr<LibusbDevice> device(
        new LibusbDevice(std::move(context), LibusbHandlePtr(opened), located->endpoints));
    // A kernel driver bound to the interface would refuse the claim; libusb binds it
    // again when the interface is released. Platforms without the feature just claim.
    libusb_set_auto_detach_kernel_driver(device->handle(), 1);
    if (const int rc = libusb_claim_interface(device->handle(), located->endpoints.number); rc != LIBUSB_SUCCESS) {
        result.failure = failureOf(rc, located->device);
        return result;
    }
    device->claimed_ = true;
    result.device = std::move(device);
    return result;
}

LibusbDevice::~LibusbDevice()
{
    if (claimed_)
        libusb_release_interface(handle_.get(), endpoints_.number);
}

} // namespace quor
