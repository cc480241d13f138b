#pragma once
// The subcommands of quordl. Each adds itself to the application with its options and
// returns what runs it once the command line has been parsed; the result is the exit status.

#include <CLI/CLI.hpp>

#include <functional>

namespace quor {

struct CliCommand {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

CliCommand addFlashCommand(CLI::App& app);
CliCommand addCheckCommand(CLI::App& app);
CliCommand addVerifyCommand(CLI::App& app);
CliCommand addStationCommand(CLI::App& app);
CliCommand addDevicesCommand(CLI::App& app);
CliCommand addInfoCommand(CLI::App& app);
CliCommand addE2pCheckCommand(CLI::App& app);
CliCommand addInspectCommand(CLI::App& app);
CliCommand addPackCommand(CLI::App& app);
CliCommand addUnpackCommand(CLI::App& app);
CliCommand addSampleWorkspaceCommand(CLI::App& app);
CliCommand addCompletionCommand(CLI::App& app);
CliCommand addHistoryCommand(CLI::App& app);

// Parses the command line and runs the chosen command; the exit status (2 on a usage error).
int runQuordl(int argc, char** argv);

} // namespace quor
