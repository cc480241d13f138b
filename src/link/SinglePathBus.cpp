/*
 * Narrows another bus to one handset: listInterfaces resolves `wanted_` against the inner bus's
 * listing and remembers the result, then open, tryOpen and checkAccess admit only that path or its
 * pipes before passing to the inner bus. Nothing opens until a listing has chosen a path.
 */
#include "link/SinglePathBus.h"

#include "link/HandsetName.h"
#include "link/HandsetUsb.h"

#include <utility>

namespace quor {

std::vector<std::string> listHandsets(UsbBus& bus)
{
    std::vector<std::string> handsets;
    // Keeps the inner bus's order, so the first handset here is the first one a job tries.
    for (std::string& path : bus.listInterfaces())
        if (path.find(kDevicePathPattern) != std::string::npos)
            handsets.push_back(std::move(path));
    return handsets;
}

SinglePathBus::SinglePathBus(std::shared_ptr<UsbBus> inner, std::string wanted)
    : inner_(std::move(inner)), wanted_(std::move(wanted))
{
}

std::vector<std::string> SinglePathBus::listInterfaces()
{
    // An empty result clears the earlier choice, so a handset that vanished stops opening.
    const std::string chosen = findHandset(inner_->listInterfaces(), wanted_);
    std::lock_guard lock(mutex_);
    chosen_ = chosen;
    if (chosen.empty())
        return {};
    return {chosen};
}

bool SinglePathBus::isChosen(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    if (chosen_.empty())
        return false;
    // rfind at 0 tests for a prefix: the chosen path followed by the pipe separator names one of
    // its pipes.
    return path == chosen_ || path.rfind(chosen_ + kPipeSeparator, 0) == 0;
}

std::shared_ptr<UsbChannel> SinglePathBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult SinglePathBus::tryOpen(const std::string& path)
{
    if (!isChosen(path))
        return {nullptr, {OpenFailureKind::Other, "not the chosen device"}};
    return inner_->tryOpen(path);
}

OpenFailure SinglePathBus::checkAccess(const std::string& interfacePath)
{
    if (!isChosen(interfacePath))
        return {OpenFailureKind::Other, "not the chosen device"};
    return inner_->checkAccess(interfacePath);
}

} // namespace quor
