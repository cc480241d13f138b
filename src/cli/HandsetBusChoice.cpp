/*
 * Builds the handset bus a command talks to, either the default real buses or one simulated
 * handset per state folder. simulatedHandsetNames gives the folders their unique names.
 * makeHandsetBus and simulatedHandsetPaths both take those names index by index, so the paths
 * listed for completion match the handsets made later. namedHandsets then narrows a list of paths
 * to the ones --device names.
 */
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
        // Making the path absolute and normal gives "." or "../x" a real last component to name
        // the handset by.
        std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
        if (!path.has_filename())
            path = path.parent_path(); // "a/b/" names b
        std::string base = path.filename().string();
        // A root folder such as "/" has no name of its own.
        if (base.empty())
            base = "handset";
        std::string name = base;
        // Three folders all ending in "state" are named "state", "state-2" and "state-3", in the
        // order given.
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
        // An empty text means the config can be read. Because each folder overwrites the text, it
        // is left empty once every folder passes.
        problem = HandsetStateFolder(stateFolders[i]).readConfig(config);
        if (!problem.empty()) {
            // The folder is named only when there are several, so a single folder's problem reads
            // unprefixed.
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
    // Without --simulate, `simulated` stays empty.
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
            // The returned HandsetBus has no bus, and only `problem` tells why.
            return {};
        }
        made.simulated.push_back(handset);
        buses.push_back(std::make_shared<SimulatorBus>(handset, names[i]));
    }
    // A single simulated handset is used directly, and several are joined into one bus.
    made.bus = buses.size() == 1 ? buses.front() : std::make_shared<CombinedBus>(std::move(buses));
    return made;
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

} // namespace quor
