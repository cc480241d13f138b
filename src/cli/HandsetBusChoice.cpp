#include "cli/HandsetBusChoice.h"

#include "link/CombinedBus.h"
#include "link/LibusbBus.h"
#include "link/Protocol.h"
#include "link/SocketBus.h"
#include "sim/SimulatorBus.h"

#include <algorithm>
#include <utility>

namespace quor {

std::shared_ptr<UsbBus> defaultHandsetBus()
{
    // Real handsets first, then running quor-handset-sim programs, as the desktop program looks.
    return std::make_shared<CombinedBus>(
        std::vector<std::shared_ptr<UsbBus>>{std::make_shared<LibusbBus>(), std::make_shared<SocketBus>()});
}

HandsetBus makeHandsetBus(const BusChoice& choice, std::string& problem)
{
    HandsetBus made;
    if (choice.simulateState.empty()) {
        made.bus = defaultHandsetBus();
    } else {
        made.simulated = makeHandsetFromStateFolder(choice.simulateState, problem);
        if (!made.simulated)
            return {};
        made.bus = std::make_shared<SimulatorBus>(made.simulated);
    }
    if (!choice.device.empty())
        made.bus = std::make_shared<SinglePathBus>(made.bus, choice.device);
    return made;
}

SinglePathBus::SinglePathBus(std::shared_ptr<UsbBus> inner, std::string path)
    : inner_(std::move(inner)), path_(std::move(path))
{
}

std::vector<std::string> SinglePathBus::listInterfaces()
{
    const std::vector<std::string> all = inner_->listInterfaces();
    if (std::find(all.begin(), all.end(), path_) == all.end())
        return {};
    return {path_};
}

std::shared_ptr<UsbChannel> SinglePathBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult SinglePathBus::tryOpen(const std::string& path)
{
    const std::string pipePrefix = path_ + kPipeSeparator;
    if (path != path_ && path.rfind(pipePrefix, 0) != 0)
        return {nullptr, {OpenFailureKind::Other, "not the chosen device"}};
    return inner_->tryOpen(path);
}

OpenFailure SinglePathBus::checkAccess(const std::string& interfacePath)
{
    if (interfacePath != path_)
        return {OpenFailureKind::Other, "not the chosen device"};
    return inner_->checkAccess(interfacePath);
}

} // namespace quor
