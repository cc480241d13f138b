/*
 * Serves real handsets through one libusb context started on first use: it lists them, opens
 * interface and pipe paths as channels, and probes access. A path splits into an interface path
 * and a role; channels of one interface share a device object kept in a map of weak pointers, so
 * the device is opened and claimed once while any channel of it lives. One mutex guards both the
 * context and that map.
 */
#include "link/LibusbBus.h"

#include "link/HandsetUsb.h"
#include "link/LibusbChannel.h"
#include "link/LibusbDevice.h"
#include "link/LibusbDiscovery.h"
#include "link/LibusbHandles.h"

#include <optional>
#include <string_view>
#include <utility>

namespace quor {

namespace {

const OpenFailure kCannotStart{OpenFailureKind::Other, "libusb cannot start"};

std::optional<std::pair<std::string, LibusbChannel::Role>> splitPath(const std::string& path)
{
    using Role = LibusbChannel::Role;
    // rfind takes the last separator: "<interface>\PIPE01" gives the interface and WritePipe, a
    // path without one is the control role, and any other pipe name fails.
    const std::size_t separator = path.rfind(kPipeSeparator);
    if (separator == std::string::npos)
        return std::pair{path, Role::Control};
    const std::string_view pipe = std::string_view(path).substr(separator + 1);
    if (pipe == kReadPipeName)
        return std::pair{path.substr(0, separator), Role::ReadPipe};
    if (pipe == kWritePipeName)
        return std::pair{path.substr(0, separator), Role::WritePipe};
    return std::nullopt;
}

} // namespace

LibusbBus::LibusbBus() = default;
LibusbBus::~LibusbBus() = default;

// A station lists every second: one context for the bus's life instead of one per call. One
// that could not start is tried again at the next call, as USB may come later.
std::shared_ptr<LibusbContext> LibusbBus::context()
{
    std::lock_guard lock(mutex_);
    if (!context_)
        context_ = LibusbContext::start();
    return context_;
}

std::vector<std::string> LibusbBus::listInterfaces()
{
    const auto usb = context();
    if (!usb)
        return {};
    return listHandsets(usb->get());
}

std::shared_ptr<LibusbDevice> LibusbBus::deviceFor(const std::string& interfacePath, OpenFailure& failure)
{
    auto usb = context();
    if (!usb) {
        failure = kCannotStart;
        return nullptr;
    }
    // Taken only after context() returns, since context() locks the same mutex.
    std::lock_guard lock(mutex_);
    // Dead entries are pruned on each open, so the map holds only devices some channel still uses.
    std::erase_if(devices_, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = devices_.find(interfacePath); it != devices_.end())
        if (auto shared = it->second.lock())
            return shared;
    // Opening under the lock keeps two callers of one path from both opening and claiming the
    // device.
    auto opening = LibusbDevice::open(std::move(usb), interfacePath);
    // Only a device that opened is remembered; a failure is tried afresh on the next call.
    if (opening.device)
        devices_[interfacePath] = opening.device;
    failure = std::move(opening.failure);
    return std::move(opening.device);
}

std::shared_ptr<UsbChannel> LibusbBus::open(const std::string& path)
{
    // The failure reason from tryOpen is dropped here.
    return tryOpen(path).channel;
}

OpenResult LibusbBus::tryOpen(const std::string& path)
{
    const auto parts = splitPath(path);
    // A path with an unknown pipe name or another bus's prefix is refused before libusb is
    // started.
    if (!parts || !parts->first.starts_with(kLibusbInterfacePrefix))
        return {nullptr, {OpenFailureKind::Other, "not a path of this bus"}};
    OpenResult result;
    if (auto device = deviceFor(parts->first, result.failure))
        result.channel = std::make_shared<LibusbChannel>(std::move(device), parts->second);
    return result;
}

OpenFailure LibusbBus::checkAccess(const std::string& interfacePath)
{
    {
        std::lock_guard lock(mutex_);
        // Held by this program already: a job of ours has it open.
        if (auto it = devices_.find(interfacePath); it != devices_.end() && !it->second.expired())
            return {};
    }
    const auto usb = context();
    if (!usb)
        return kCannotStart;
    // Otherwise the probe's own result is the answer, empty when the handset is accessible.
    return probeHandset(usb->get(), interfacePath);
}

} // namespace quor
