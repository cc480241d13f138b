#include "cli/CommandOptions.h"
#include "cli/QuordlCommands.h"
#include "cli/StandardOutputLoss.h"
#include "settings/VersionInfo.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <sstream>
#include <vector>

namespace quor {

namespace {

// The commands, one per line with what each does: what a wrong command line is told.
void printCommandList(const CLI::App& app)
{
    std::fprintf(stderr, "Commands:\n");
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    std::size_t width = 0;
    for (const CLI::App* command : commands)
        width = std::max(width, command->get_name().size());
    for (const CLI::App* command : commands) {
        std::string description = command->get_description();
        description = description.substr(0, description.find('\n'));
        if (!description.empty() && description.back() == ':')
            description.pop_back(); // the lines it announces are left out
        std::fprintf(stderr, "  %-*s  %s\n", static_cast<int>(width), command->get_name().c_str(), description.c_str());
    }
    std::fprintf(stderr, "Run 'quordl COMMAND --help' for the options of a command.\n");
}

// The first word that is not an option is the command (quordl's own options take no value).
// Found before parsing, so that a mistyped command is named rather than taken for something
// else.
const char* commandWord(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return argv[i];
    return nullptr;
}

bool hasCommand(const CLI::App& app, const std::string& name)
{
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    return std::any_of(commands.begin(), commands.end(),
                       [&](const CLI::App* command) { return command->get_name() == name; });
}

int usageError(const CLI::App& app, const std::string& text)
{
    printError(text);
    printCommandList(app);
    return kExitUsage;
}

// --help or --version, through stdio: std::cout would flush it with std::endl and lose the reason
// a write failed before anyone looked.
int printRequested(const CLI::App& app, const CLI::Error& request)
{
    std::ostringstream out;
    const int status = app.exit(request, out);
    std::fputs(out.str().c_str(), stdout);
    return status;
}

int runCommandLine(int argc, char** argv)
{
    CLI::App app("Flash a handset attached over USB, from the command line.", "quordl");
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", [] { return "quordl " + programTitleParts().version; });

    const std::vector<CliCommand> commands = {
        addFlashCommand(app),   addCheckCommand(app),  addVerifyCommand(app),          addStationCommand(app),
        addDevicesCommand(app), addInfoCommand(app),   addE2pCheckCommand(app),        addInspectCommand(app),
        addPackCommand(app),    addUnpackCommand(app), addSampleWorkspaceCommand(app), addCompletionCommand(app),
        addHistoryCommand(app),
    };

    const bool asksForHelpOrVersion = std::any_of(argv + 1, argv + argc, [](const char* word) {
        const std::string text = word;
        return text == "-h" || text == "--help" || text == "-V" || text == "--version";
    });
    if (const char* word = commandWord(argc, argv)) {
        if (!hasCommand(app, word))
            return usageError(app, std::string("unknown command '") + word + "'");
    } else if (!asksForHelpOrVersion) {
        return usageError(app, "a command is required");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& request) {
        return printRequested(app, request);
    } catch (const CLI::CallForAllHelp& request) {
        return printRequested(app, request);
    } catch (const CLI::CallForVersion& request) {
        return printRequested(app, request);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;
    }

    try {
        for (const CliCommand& command : commands)
            if (command.app->parsed())
                return command.run();
    } catch (const UsageError& error) {
        printError(error.what());
        if (!error.hint().empty())
            std::fprintf(stderr, "%s\n", error.hint().c_str());
        return kExitUsage;
    } catch (const std::exception& error) {
        printError(error.what());
        return 1;
    }
    return kExitUsage;
}

} // namespace

int runQuordl(int argc, char** argv)
{
    guardClosedStandardOutput();
    return statusWithOutputChecked(runCommandLine(argc, argv));
}

} // namespace quor
