/*
 * Finds handsets among the devices of a libusb device list by vendor and product ID and names each
 * by the interface path built from its bus and port chain. listHandsets walks a fresh list;
 * locateHandset walks a given one and also searches the active configuration for an interface with
 * both bulk directions. probeHandset locates the handset, opens it and tries a claim that it
 * releases at once. failureOf maps a libusb error code to an OpenFailure kind, with the device
 * node in the detail. A LocatedHandset's device pointer stays valid only while the list it came
 * from exists.
 */
#include "link/LibusbDiscovery.h"

#include "link/HandsetUsb.h"
#include "link/LibusbInterfacePath.h"

#include <array>
#include <cstdio>
#include <span>

namespace quor {

namespace {

constexpr int kMaxPortDepth = 7; // the USB limit on hub nesting

// A device whose descriptor cannot be read counts as no handset, so one failing query drops that
// device from listing and locating instead of failing them.
bool isHandset(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
           descriptor.idVendor == kHandsetVendorId && descriptor.idProduct == kHandsetProductId;
}

std::string interfacePathOf(libusb_device* device)
{
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    // libusb_get_port_numbers returns a negative error when the chain does not fit or cannot be
    // told. The clamp turns that into an empty span, which libusbInterfacePath names by device
    // address instead of ports.
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    return libusbInterfacePath(libusb_get_bus_number(device),
                               std::span<const std::uint8_t>(ports.data(), depth > 0 ? depth : 0),
                               libusb_get_device_address(device));
}

// Only alternate setting 0 of each interface is searched. Within it the first bulk IN and first
// bulk OUT win, because a slot is filled only while it is still zero. Zero can mark an empty slot
// because a bulk endpoint is never endpoint 0. Example: bulk 0x81, 0x82 and 0x02 give bulkIn 0x81
// and bulkOut 0x02.
std::optional<InterfaceEndpoints> findBulkInterface(libusb_device* device)
{
    LibusbConfigDescriptor config(device);
    // Without an active configuration no interface is found, and locateHandset reports that as
    // Other.
    if (!config.get())
        return std::nullopt;
    for (int i = 0; i < config.get()->bNumInterfaces; ++i) {
        const libusb_interface& interface = config.get()->interface[i];
        if (interface.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        InterfaceEndpoints found{setting.bInterfaceNumber, 0, 0};
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            const bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
            std::uint8_t& slot = in ? found.bulkIn : found.bulkOut;
            if (slot == 0)
                slot = endpoint.bEndpointAddress;
        }
        // An interface with only one bulk direction is passed over and the next one is tried.
        if (found.bulkIn != 0 && found.bulkOut != 0)
            return found;
    }
    return std::nullopt;
}

// The node that permissions and other programs are about, as the operator finds it.
std::string deviceNodeOf(libusb_device* device)
{
    // With %03u of values up to 255 the path is always 20 characters long, well inside the buffer.
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{libusb_get_bus_number(device)},
                  unsigned{libusb_get_device_address(device)});
    return node;
}

} // namespace

std::vector<std::string> listHandsets(libusb_context* context)
{
    std::vector<std::string> paths;
    LibusbDeviceList list(context);
    for (libusb_device* device : list.devices())
        if (isHandset(device))
            paths.push_back(interfacePathOf(device));
    return paths;
}

std::optional<LocatedHandset> locateHandset(const LibusbDeviceList& list, const std::string& interfacePath,
                                            OpenFailure& failure)
{
    for (libusb_device* candidate : list.devices()) {
        // The first device that matches both vendor/product and path decides the result. If that
        // device lacks the bulk interface, the search fails there and looks no further.
        if (!isHandset(candidate) || interfacePathOf(candidate) != interfacePath)
            continue;
        if (const auto endpoints = findBulkInterface(candidate))
            return LocatedHandset{candidate, *endpoints};
        failure = {OpenFailureKind::Other,
                   deviceNodeOf(candidate) + ": no interface with a bulk IN and a bulk OUT endpoint"};
        return std::nullopt;
    }
    // Reached when no listed handset has this path, for example after it was unplugged between
    // listing and opening.
    failure = {OpenFailureKind::Gone, "no longer on the bus"};
    return std::nullopt;
}

OpenFailure probeHandset(libusb_context* context, const std::string& interfacePath)
{
    LibusbDeviceList list(context);
    OpenFailure failure;
    const auto located = locateHandset(list, interfacePath, failure);
    if (!located)
        return failure;
    libusb_device_handle* opened = nullptr;
    if (const int rc = libusb_open(located->device, &opened); rc != LIBUSB_SUCCESS)
        return failureOf(rc, located->device);
    // The handle closes when the function returns on any path, so the probe keeps nothing open.
    const LibusbHandlePtr handle(opened);
    const int interfaceNumber = located->endpoints.number;
    // A kernel driver on the interface is no obstacle (a job detaches it), and the probe
    // leaves it where it is. Otherwise only a claim tells whether another program holds it.
    if (libusb_kernel_driver_active(handle.get(), interfaceNumber) == 1)
        return {};
    const int rc = libusb_claim_interface(handle.get(), interfaceNumber);
    if (rc != LIBUSB_SUCCESS)
        return failureOf(rc, located->device);
    // A successful claim is released at once; only its success mattered.
    libusb_release_interface(handle.get(), interfaceNumber);
    return {};
}

OpenFailure failureOf(int error, libusb_device* device)
{
    // Example: LIBUSB_ERROR_BUSY on bus 1, address 4 gives kind Busy with detail
    // "/dev/bus/usb/001/004: LIBUSB_ERROR_BUSY". Codes the switch does not name stay Other, with
    // their name in the detail.
    OpenFailure failure{OpenFailureKind::Other, deviceNodeOf(device) + ": " + libusb_error_name(error)};
    switch (error) {
    case LIBUSB_ERROR_ACCESS:
        failure.kind = OpenFailureKind::NoPermission;
        break;
    case LIBUSB_ERROR_BUSY:
        failure.kind = OpenFailureKind::Busy;
        break;
    case LIBUSB_ERROR_NO_DEVICE:
        failure.kind = OpenFailureKind::Gone;
        break;
    default:
        break;
    }
    return failure;
}

} // namespace quor
