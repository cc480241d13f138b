#include "cli/CommandOptions.h"
#include "cli/NearestWord.h"
#include "cli/QuordlCommands.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputLoss.h"
#include "settings/VersionInfo.h"

#include <algorithm>
#include <cctype>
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
// The index of the command word, argc when there is none.
int commandIndex(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return i;
    return argc;
}

std::vector<std::string> commandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(command->get_name());
    return names;
}

bool hasCommand(const CLI::App& app, const std::string& name)
{
    const std::vector<std::string> names = commandNames(app);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every name of the options of a command (or of quordl itself), as typed: "--bin", "-h".
std::vector<std::string> optionNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

// The first word from `first` to `last` that is written as an option but is none of the
// command's, or empty. A negative number is a value, not an option.
std::string unknownOption(const CLI::App& app, int first, int last, char** argv)
{
    const std::vector<std::string> names = optionNames(app);
    for (int i = first; i < last; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            break;
        if (word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1])))
            continue;
        const std::string name = word[1] == '-' ? word.substr(0, word.find('=')) : word.substr(0, 2);
        if (std::find(names.begin(), names.end(), name) == names.end())
            return name;
    }
    return {};
}

// "; did you mean X?" when a candidate is close to what was typed.
std::string suggestion(const std::string& typed, const std::vector<std::string>& candidates)
{
    const std::string nearest = nearestWord(typed, candidates);
    return nearest.empty() ? std::string() : "; did you mean " + nearest + "?";
}

// Where a command's own help is: what every usage error about its options ends with.
int commandUsageError(const std::string& command, const std::string& text)
{
    printError(command + ": " + text);
    std::fprintf(stderr, "Run 'quordl %s --help' for its options.\n", command.c_str());
    return kExitUsage;
}

// CLI11's words for a wrong command line, in quordl's voice: lower case, without its advice
// (quordl gives its own).
std::string parseErrorText(const CLI::ParseError& error)
{
    std::string text = error.what();
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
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

// A command that wrote records ends its stream with how it ended, whatever way it got there.
int endedRecordStream(int status)
{
    finishRecordStream(status);
    return status;
}

int runCommandLine(int argc, char** argv);

// "quordl help [COMMAND]": the help of quordl, or of the command, as --help prints it.
int printHelpOf(int argc, char** argv, int helpIndex)
{
    std::vector<std::string> words = {argv[0]};
    if (helpIndex + 1 < argc)
        words.push_back(argv[helpIndex + 1]);
    words.push_back("--help");
    if (helpIndex + 2 < argc) {
        printError("help: name one command ('quordl help flash')");
        return kExitUsage;
    }
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    return runCommandLine(static_cast<int>(pointers.size()), pointers.data());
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
    const int wordIndex = commandIndex(argc, argv);
    if (const std::string unknown = unknownOption(app, 1, wordIndex, argv); !unknown.empty())
        return usageError(app, "unknown option " + unknown + suggestion(unknown, optionNames(app)));
    const std::string word = wordIndex < argc ? argv[wordIndex] : "";
    if (word == "help")
        return printHelpOf(argc, argv, wordIndex);
    if (!word.empty()) {
        if (!hasCommand(app, word))
            return usageError(app, "unknown command '" + word + "'" + suggestion(word, commandNames(app)));
        const CLI::App& command = *app.get_subcommand(word);
        if (const std::string unknown = unknownOption(command, wordIndex + 1, argc, argv); !unknown.empty())
            return commandUsageError(word, "unknown option " + unknown + suggestion(unknown, optionNames(command)));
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
        if (word.empty()) {
            app.exit(error);
            return kExitUsage;
        }
        return commandUsageError(word, parseErrorText(error));
    }

    try {
        for (const CliCommand& command : commands)
            if (command.app->parsed())
                return endedRecordStream(command.run());
    } catch (const UsageError& error) {
        printError(error.what());
        if (!error.hint().empty())
            std::fprintf(stderr, "%s\n", error.hint().c_str());
        return endedRecordStream(kExitUsage);
    } catch (const std::exception& error) {
        printError(error.what());
        return endedRecordStream(1);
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
