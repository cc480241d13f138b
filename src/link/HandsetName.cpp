/*
 * Derives a handset's short name from its interface path, and finds the listed path that a typed
 * name refers to, trying exact paths before derived names.
 */
#include "link/HandsetName.h"

#include "link/HandsetUsb.h"
#include "link/LibusbInterfacePath.h"

#include <algorithm>

namespace quor {

namespace {

constexpr std::string_view kBusPrefix = "bus-";
constexpr std::string_view kPortMark = "-port-";

} // namespace

std::string handsetName(std::string_view interfacePath)
{
    const std::size_t pattern = interfacePath.find(kDevicePathPattern);
    if (pattern == std::string_view::npos)
        return std::string(interfacePath);
    const std::size_t mark = interfacePath.find('#', pattern + kDevicePathPattern.size());
    // With no '#' after the pattern, or nothing after it, there is no place to take a name from,
    // so the whole path is the name.
    if (mark == std::string_view::npos || mark + 1 == interfacePath.size())
        return std::string(interfacePath);
    std::string_view place = interfacePath.substr(mark + 1);
    // Only a libusb path has its place rewritten; a simulator's place is used unchanged as its
    // name.
    const bool real = interfacePath.substr(0, kLibusbInterfacePrefix.size()) == kLibusbInterfacePrefix;
    if (!real || place.substr(0, kBusPrefix.size()) != kBusPrefix)
        return std::string(place);
    // A real handset's place: "bus-<bus>-port-<chain>" reads "<bus>-<chain>" in sysfs.
    place.remove_prefix(kBusPrefix.size());
    const std::size_t port = place.find(kPortMark);
    if (port == std::string_view::npos)
        return std::string(place);
    // Example: "bus-1-port-1.4" loses "bus-" to give "1-port-1.4", and joining the two sides of
    // "-port-" with "-" gives "1-1.4".
    return std::string(place.substr(0, port)) + "-" + std::string(place.substr(port + kPortMark.size()));
}

std::string findHandset(const std::vector<std::string>& interfacePaths, std::string_view wanted)
{
    // An empty name matches nothing.
    if (wanted.empty())
        return {};
    // A listed full path is matched before any name is compared.
    if (std::find(interfacePaths.begin(), interfacePaths.end(), wanted) != interfacePaths.end())
        return std::string(wanted);
    for (const std::string& path : interfacePaths)
        if (handsetName(path) == wanted)
            return path;
    return {};
}

} // namespace quor
