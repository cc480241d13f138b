#pragma once
// Finding handsets among the devices of a libusb context: listing them by their place,
// finding one again by its path, and probing whether it could be opened now.

#include "link/LibusbHandles.h"
#include "link/OpenFailure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor {

// The handset's interface: the first one whose first setting has a bulk IN and a bulk OUT
// endpoint.
struct InterfaceEndpoints {
    int number = 0;
    std::uint8_t bulkIn = 0;
    std::uint8_t bulkOut = 0;
};

// A listed handset found again by its path, with the interface a job claims.
struct LocatedHandset {
    libusb_device* device = nullptr; // referenced by the list it was found in
    InterfaceEndpoints endpoints;
};

// The interface paths of the handsets in libusb's enumeration order.
std::vector<std::string> listHandsets(libusb_context* context);

// The handset of that path in the list, or nothing with `failure` set: gone from the bus, or
// without the interface a job needs.
std::optional<LocatedHandset> locateHandset(const LibusbDeviceList& list, const std::string& interfacePath,
                                            OpenFailure& failure);

// Whether the handset could be opened and its interface claimed now, without keeping
// anything open or detaching a kernel driver.
OpenFailure probeHandset(libusb_context* context, const std::string& interfacePath);

// Why libusb refused: no permission, busy, gone, or its error name, with the device node.
OpenFailure failureOf(int error, libusb_device* device);

} // namespace quor
