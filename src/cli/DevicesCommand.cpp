// quordl devices: the handsets a job would find, first the one it would open, each with
// whether this user can open it now.

#include "cli/CommandOptions.h"
#include "cli/JsonText.h"
#include "cli/QuordlCommands.h"
#include "link/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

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
    std::vector<std::pair<std::string, OpenFailure>> found;
    // The job opens the first listed path that carries the handset pattern.
    for (const std::string& path : handset.bus->listInterfaces()) {
        if (path.find(kDevicePathPattern) == std::string::npos)
            continue;
        OpenFailure access = handset.bus->checkAccess(path);
        const std::string word(accessWord(access.kind));
        const std::string line =
            options.json ? JsonRecord("device").text("path", path).text("access", word).line() : path + "\t" + word;
        std::printf("%s\n", line.c_str());
        found.emplace_back(path, std::move(access));
    }
    std::fflush(stdout);
    if (found.empty()) {
        printError("no handset found");
        return 1;
    }
    // Each kind of trouble is explained once, with the first handset that has it.
    std::vector<OpenFailureKind> explained;
    for (const auto& [path, access] : found) {
        if (!access.failed() || std::find(explained.begin(), explained.end(), access.kind) != explained.end())
            continue;
        explained.push_back(access.kind);
        const OpenFailureAdvice advice = adviceFor(access);
        printError(path + ": " + advice.reason);
        std::fprintf(stderr, "%s\n", advice.remedy.c_str());
    }
    // Whether a job would get its handset: the first one.
    return found.front().second.failed() ? 1 : 0;
}

} // namespace

CliCommand addDevicesCommand(CLI::App& app)
{
    auto options = std::make_shared<DevicesOptions>();
    CLI::App* command = app.add_subcommand(
        "devices", "List the handsets found, in the order a job tries them: interface path, a tab, and whether it "
                   "can be opened (ok, no permission, busy)");
    addBusOptions(*command, options->bus);
    addJsonFlag(*command, options->json, "per handset");
    command->footer("Why a handset cannot be opened, and what to do, is said on standard error.\n"
                    "Exit status: 0 when the first handset, the one a job opens, can be opened; 1 otherwise.");
    return {command, [options] { return listDevices(*options); }};
}

} // namespace quor
