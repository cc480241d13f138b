/*
 * Presents several buses as one: listing asks each bus in order and remembers which bus gave each
 * path, and opening or an access check goes to that bus. Null buses are skipped, and a path can be
 * reached only once a listing has returned it.
 */
#include "link/CombinedBus.h"

#include "link/HandsetUsb.h"

namespace quor {

CombinedBus::CombinedBus(std::vector<std::shared_ptr<UsbBus>> buses) : buses_(std::move(buses)) {}

std::vector<std::string> CombinedBus::listInterfaces()
{
    std::vector<std::pair<std::string, std::shared_ptr<UsbBus>>> listed;
    std::vector<std::string> paths;
    for (const auto& bus : buses_) {
        if (!bus)
            continue;
        for (std::string& path : bus->listInterfaces()) {
            listed.emplace_back(path, bus);
            paths.push_back(std::move(path));
        }
    }
    // The inner buses are listed without the lock; only the swap is guarded, and it replaces the
    // whole previous listing.
    std::lock_guard lock(mutex_);
    listed_ = std::move(listed);
    return paths;
}

std::shared_ptr<UsbBus> CombinedBus::owner(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    // The first matching entry wins, so a path listed by two buses goes to the earlier one; a
    // longer path matches when it continues a listed one after kPipeSeparator.
    for (const auto& [interfacePath, bus] : listed_) {
        if (path == interfacePath)
            return bus;
        if (path.size() > interfacePath.size() && path.starts_with(interfacePath) &&
            path[interfacePath.size()] == kPipeSeparator)
            return bus;
    }
    return nullptr;
}

std::shared_ptr<UsbChannel> CombinedBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult CombinedBus::tryOpen(const std::string& path)
{
    auto bus = owner(path);
    if (!bus)
        return {nullptr, {OpenFailureKind::Gone, "not listed"}};
    return bus->tryOpen(path);
}

OpenFailure CombinedBus::checkAccess(const std::string& interfacePath)
{
    auto bus = owner(interfacePath);
    if (!bus)
        return {OpenFailureKind::Gone, "not listed"};
    return bus->checkAccess(interfacePath);
}

} // namespace quor
