/*
 * Builds the libusb bus's interface path from the prefix, the device pattern and the bus number,
 * followed by either the dotted port chain or, when that is empty, the device address.
 */
#include "link/LibusbInterfacePath.h"

#include "link/HandsetUsb.h"

namespace quor {

std::string libusbInterfacePath(std::uint8_t busNumber, std::span<const std::uint8_t> portNumbers,
                                std::uint8_t deviceAddress)
{
    std::string path(kLibusbInterfacePrefix);
    path += kDevicePathPattern;
    path += "#bus-" + std::to_string(busNumber);
    if (portNumbers.empty())
        return path + "-dev-" + std::to_string(deviceAddress);
    path += "-port-";
    // Ports 1 then 3 give "-port-1.3".
    for (std::size_t i = 0; i < portNumbers.size(); ++i) {
        if (i > 0)
            path += '.';
        path += std::to_string(portNumbers[i]);
    }
    return path;
}

} // namespace quor
