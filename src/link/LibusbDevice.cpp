#include "link/LibusbDevice.h"

#include "link/UsbSerialNumber.h"

#include <array>

namespace quor {

namespace {

// libusb checks the descriptor's type and length and turns what is not ASCII into '?'; the
// rest of the cleaning is ours. A device without a serial number, or one that does not answer
// the request, has none.
std::string readSerialNumber(libusb_device* device, libusb_device_handle* handle)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.iSerialNumber == 0)
        return {};
    std::array<unsigned char, 256> text{};
    const int length = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text.data(),
                                                          static_cast<int>(text.size()));
    if (length <= 0)
        return {};
    return usbSerialNumber(
        std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length)));
}

} // namespace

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
    device->serialNumber_ = readSerialNumber(located->device, device->handle());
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
