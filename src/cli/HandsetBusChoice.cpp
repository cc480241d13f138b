#include "cli/HandsetBusChoice.h"

#include "cli/CommandOptions.h"
#include "link/CombinedBus.h"
#include "link/DefaultHandsetBus.h"
#include "link/HandsetName.h"
#include "link/HandsetUsb.h"
#include "sim/HandsetStateFolder.h"
#include "sim/SimulatorBus.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

namespace quor {

std::vector<std::string> simulatedHandsetNames(const std::vector<std::string>& stateFolders)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const std::string& folder : stateFolders) {
        std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
        if (!path.has_filename())
            path = path.parent_path(); // "a/b/" names b
        std::string base = path.filename().string();
        if (base.empty())
            base = "handset";
        std::string name = base;
        for (int n = 2; taken.count(name); ++n)
            name = base + "-" + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

std::optional<std::vector<std::string>> simulatedHandsetPaths(const std::vector<std::string>& stateFolders,
                                                              std::string& problem)
{
    const std::vector<std::string> names = simulatedHandsetNames(stateFolders);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < names.size(); ++i) {
        HandsetConfig config = HandsetConfig::defaults();
        problem = HandsetStateFolder(stateFolders[i]).readConfig(config);
        if (!problem.empty()) {
            if (stateFolders.size() > 1)
                problem = stateFolders[i] + ": " + problem;
            return std::nullopt;
        }
        paths.push_back(simulatorInterfacePath(names[i]));
    }
    return paths;
}

HandsetBus makeHandsetBus(const BusChoice& choice, std::string& problem)
{
    HandsetBus made;
    if (choice.simulateStates.empty()) {
        made.bus = defaultHandsetBus();
        return made;
    }
    const std::vector<std::string> names = simulatedHandsetNames(choice.simulateStates);
    std::vector<std::shared_ptr<UsbBus>> buses;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto handset = makeHandsetFromStateFolder(choice.simulateStates[i], problem);
        if (!handset) {
            if (choice.simulateStates.size() > 1)
                problem = choice.simulateStates[i] + ": " + problem;
            return {};
        }
        made.simulated.push_back(handset);
        buses.push_back(std::make_shared<SimulatorBus>(handset, names[i]));
    }
    made.bus = buses.size() == 1 ? buses.front() : std::make_shared<CombinedBus>(std::move(buses));
    return made;
}

std::vector<std::string> listHandsets(UsbBus& bus)
{
    std::vector<std::string> handsets;
    for (std::string& path : bus.listInterfaces())
        if (path.find(kDevicePathPattern) != std::string::npos)
            handsets.push_back(std::move(path));
    return handsets;
}

std::vector<std::string> namedHandsets(const std::vector<std::string>& listed, const std::vector<std::string>& wanted,
                                       bool& missing)
{
    std::vector<std::string> chosen;
    for (const std::string& name : wanted) {
        const std::string path = findHandset(listed, name);
        if (path.empty()) {
            printError("no handset named " + name);
            missing = true;
        } else if (std::find(chosen.begin(), chosen.end(), path) == chosen.end()) {
            chosen.push_back(path);
        }
    }
    return chosen;
}

SinglePathBus::SinglePathBus(std::shared_ptr<UsbBus> inner, std::string wanted)
    : inner_(std::move(inner)), wanted_(std::move(wanted))
{
}

std::vector<std::string> SinglePathBus::listInterfaces()
{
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
