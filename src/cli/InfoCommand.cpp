// quordl info: a job with nothing to program, which boots the handset and reads its flash
// description.

#include "cli/CommandOptions.h"
#include "cli/FlashSummary.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"
#include "cli/ReportPrinter.h"
#include "settings/DownloadSettings.h"

#include <cstdio>
#include <memory>

namespace quor {

CliCommand addInfoCommand(CLI::App& app)
{
    auto bus = std::make_shared<BusChoice>();
    CLI::App* command =
        app.add_subcommand("info", "Boot the handset, print its flash information text and a summary of it");
    addBusOptions(*command, *bus);

    return {command, [bus] {
                DownloadSettings settings;
                settings.setDefaults();
                settings.workingDir = ".";
                JobCommandSetup setup;
                setup.statusOnStderr = true;
                setup.afterJob = [](const FlashInfoStore& store) {
                    if (store.entries().empty())
                        return;
                    std::puts("");
                    for (const std::string& line : flashSummaryLines(store))
                        std::printf("%s\n", printableText(line).c_str());
                };
                return runJobCommand(settings, *bus, setup);
            }};
}

} // namespace quor
