// quordl devices: the handsets a job would find, first the one it would open.

#include "cli/CommandOptions.h"
#include "cli/JsonText.h"
#include "cli/QuordlCommands.h"
#include "link/Protocol.h"

#include <cstdio>
#include <memory>

namespace quor {

namespace {

struct DevicesOptions {
    BusChoice bus;
    bool json = false;
};

int listDevices(const DevicesOptions& options)
{
    std::string problem;
    const HandsetBus handset = makeHandsetBus(options.bus, problem);
    if (!handset.bus) {
        printError("cannot set up the simulated handset: " + problem);
        return 1;
    }
    int found = 0;
    // The job opens the first listed path that carries the handset pattern.
    for (const std::string& path : handset.bus->listInterfaces()) {
        if (path.find(kDevicePathPattern) == std::string::npos)
            continue;
        const std::string line = options.json ? JsonRecord("device").text("path", path).line() : path;
        std::printf("%s\n", line.c_str());
        ++found;
    }
    std::fflush(stdout);
    if (found == 0) {
        printError("no handset found");
        return 1;
    }
    return 0;
}

} // namespace

CliCommand addDevicesCommand(CLI::App& app)
{
    auto options = std::make_shared<DevicesOptions>();
    CLI::App* command = app.add_subcommand(
        "devices", "List the handset interface paths found, one per line, in the order a job tries them");
    addBusOptions(*command, options->bus);
    addJsonFlag(*command, options->json, "per handset");
    return {command, [options] { return listDevices(*options); }};
}

} // namespace quor
