// quordl devices: the handsets a job would find, first the one it would open.

#include "cli/CommandOptions.h"
#include "cli/QuordlCommands.h"
#include "link/Protocol.h"

#include <cstdio>
#include <memory>

namespace quor {

CliCommand addDevicesCommand(CLI::App& app)
{
    auto bus = std::make_shared<BusChoice>();
    CLI::App* command = app.add_subcommand(
        "devices", "List the handset interface paths found, one per line, in the order a job tries them");
    addBusOptions(*command, *bus);

    return {command, [bus] {
                std::string problem;
                const HandsetBus handset = makeHandsetBus(*bus, problem);
                if (!handset.bus) {
                    printError("cannot set up the simulated handset: " + problem);
                    return 1;
                }
                int found = 0;
                // The job opens the first listed path that carries the handset pattern.
                for (const std::string& path : handset.bus->listInterfaces()) {
                    if (path.find(kDevicePathPattern) == std::string::npos)
                        continue;
                    std::printf("%s\n", path.c_str());
                    ++found;
                }
                if (found == 0) {
                    printError("no handset found");
                    return 1;
                }
                return 0;
            }};
}

} // namespace quor
