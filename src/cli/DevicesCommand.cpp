// quordl devices: the handsets a job would find, first the one it would open, each with its
// name and whether this user can open it now.

#include "cli/CommandOptions.h"
#include "cli/JsonText.h"
#include "cli/QuordlCommands.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputLoss.h"
#include "link/HandsetName.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace quor {

namespace {

struct DevicesOptions {
    BusChoice bus;
    bool json = false;
};

struct ListedHandset {
    std::string path;
    OpenFailure access;
};

// The handsets of the bus in their order, or those named with --device in the order named
// (each once); a name that matches none is said on standard error.
std::vector<std::string> chosenHandsets(UsbBus& bus, const std::vector<std::string>& wanted, bool& missing)
{
    std::vector<std::string> listed = listHandsets(bus);
    if (wanted.empty())
        return listed;
    return namedHandsets(listed, wanted, missing);
}

// The handsets of the choice with their access. Simulated ones are listed without being
// made, so that listing creates nothing; one in this process can always be opened.
std::optional<std::vector<ListedHandset>> listedHandsets(const BusChoice& choice, bool& missing)
{
    std::string problem;
    std::vector<ListedHandset> found;
    if (!choice.simulateStates.empty()) {
        const auto paths = simulatedHandsetPaths(choice.simulateStates, problem);
        if (!paths) {
            printError("cannot set up the simulated handset: " + problem);
            return std::nullopt;
        }
        for (const std::string& path : choice.devices.empty() ? *paths : namedHandsets(*paths, choice.devices, missing))
            found.push_back({path, {}});
        return found;
    }
    const HandsetBus handset = makeHandsetBus(choice, problem);
    for (const std::string& path : chosenHandsets(*handset.bus, choice.devices, missing))
        found.push_back({path, handset.bus->checkAccess(path)});
    return found;
}

int listDevices(const DevicesOptions& options)
{
    if (options.json)
        openRecordStream();
    bool missing = false;
    const auto listed = listedHandsets(options.bus, missing);
    if (!listed)
        return 1;
    const std::vector<ListedHandset>& found = *listed;
    for (const auto& [path, access] : found) {
        const std::string name = handsetName(path);
        const std::string word(accessWord(access.kind));
        if (options.json)
            printCommandRecord(JsonRecord("device").text("name", name).text("path", path).text("access", word));
        else
            std::printf("%s\n", (name + "\t" + path + "\t" + word).c_str());
    }
    flushStandardOutput();
    if (found.empty()) {
        if (!missing) {
            // What a job would say when it finds none: where to look.
            const OpenFailureAdvice advice = adviceFor({OpenFailureKind::NoHandset, {}});
            printError(advice.reason);
            std::fprintf(stderr, "%s\n", advice.remedy.c_str());
        }
        return 1;
    }
    // Each kind of trouble is explained once, with the first handset that has it.
    std::vector<OpenFailureKind> explained;
    for (const auto& [path, access] : found) {
        if (!access.failed() || std::find(explained.begin(), explained.end(), access.kind) != explained.end())
            continue;
        explained.push_back(access.kind);
        const OpenFailureAdvice advice = adviceFor(access);
        printError(handsetName(path) + ": " + advice.reason);
        std::fprintf(stderr, "%s\n", advice.remedy.c_str());
    }
    if (missing)
        return 1;
    // Whether a job would get its handset: the first one (with --device, each one named).
    if (!options.bus.devices.empty())
        return std::any_of(found.begin(), found.end(), [](const ListedHandset& h) { return h.access.failed(); }) ? 1
                                                                                                                 : 0;
    return found.front().access.failed() ? 1 : 0;
}

} // namespace

CliCommand addDevicesCommand(CLI::App& app)
{
    auto options = std::make_shared<DevicesOptions>();
    CLI::App* command = app.add_subcommand(
        "devices", "List the handsets found, in the order a job tries them: name, interface path and whether it "
                   "can be opened (ok, no permission, busy), separated by tabs");
    addBusOptions(*command, options->bus);
    addJsonFlag(*command, options->json, "per handset");
    command->footer("Why a handset cannot be opened, and what to do, is said on standard error.\n"
                    "Exit status: 0 when the first handset, the one a job opens, can be opened (with --device:\n"
                    "every handset named); 1 otherwise.");
    return {command, [options] { return listDevices(*options); }};
}

} // namespace quor
