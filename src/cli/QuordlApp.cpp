#include "cli/CommandOptions.h"
#include "cli/QuordlCommands.h"
#include "settings/VersionInfo.h"

#include <exception>
#include <vector>

namespace quor {

int runQuordl(int argc, char** argv)
{
    CLI::App app("Flash a handset attached over USB, from the command line.", "quordl");
    app.require_subcommand(1);
    app.set_version_flag("--version", [] { return "quordl " + programTitleParts().version; });

    const std::vector<CliCommand> commands = {
        addFlashCommand(app),   addDevicesCommand(app), addInfoCommand(app),   addE2pCheckCommand(app),
        addInspectCommand(app), addPackCommand(app),    addUnpackCommand(app), addSampleWorkspaceCommand(app),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForAllHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForVersion& request) {
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;
    }

    try {
        for (const CliCommand& command : commands)
            if (command.app->parsed())
                return command.run();
    } catch (const std::exception& error) {
        printError(error.what());
        return 1;
    }
    return kExitUsage;
}

} // namespace quor
