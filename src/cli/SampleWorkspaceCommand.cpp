// quordl sample-workspace: writes the sample working folder (the build runs it).

#include "cli/CommandOptions.h"
#include "cli/QuordlCommands.h"
#include "cli/SampleWorkspace.h"

#include <memory>

namespace quor {

CliCommand addSampleWorkspaceCommand(CLI::App& app)
{
    auto folder = std::make_shared<std::string>();
    std::string description = "Write the sample working folder:";
    for (const SampleFile& file : sampleWorkspaceFiles())
        description += "\n  " + file.name + ": " + file.purpose;
    CLI::App* command = app.add_subcommand("sample-workspace", description);
    command->add_option("DIR", *folder, "Folder to write (created when absent; its files are replaced)")
        ->required()
        ->check(completeAs(ValueKind::Folder));
    return {command, [folder] {
                const std::string problem = writeSampleWorkspace(*folder);
                if (!problem.empty()) {
                    printError(problem);
                    return 1;
                }
                return 0;
            }};
}

} // namespace quor
