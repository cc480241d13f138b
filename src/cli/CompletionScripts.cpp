/*
 * Builds shell completion scripts for bash and zsh from quordl's own CLI11 command tree, so
 * completion follows the options as they are defined. completionModel walks the app once into a
 * CompletionModel: the global options, and for each subcommand its options and the kind of its
 * first positional argument. bashCompletionScript and zshCompletionScript each write a fixed
 * script body around per-command parts generated from that model. Value kinds come from the
 * completeAs and completeInWorkdir marks that optionOf reads back, and the completion command
 * prints the script for the shell it is given.
 */
#include "cli/CompletionScripts.h"

#include "cli/QuordlCommands.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string_view>

namespace quor {

namespace {

// The first line of a help text, without the colon that announces the lines left out.
std::string firstLine(const std::string& text)
{
    // "Use this handset:\nmore" gives "Use this handset"; a text with no newline is kept whole,
    // since find then gives npos.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == ':')
        line.pop_back();
    return line;
}

CompletionOption optionOf(CLI::Option& option)
{
    CompletionOption made;
    for (const std::string& name : option.get_snames())
        made.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames())
        made.names.push_back("--" + name);
    made.description = firstLine(option.get_description());
    // An option takes a value when it expects at least one item; flags expect none.
    made.takesValue = option.get_items_expected_max() > 0;
    // Only TakeAll options count as repeatable, the policy that oneValueEach sets.
    made.repeatable = option.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
    made.kind = completionKindOf(option);
    made.inWorkdir = completesInWorkdir(option);
    return made;
}

std::vector<CompletionOption> optionsOf(CLI::App& app)
{
    std::vector<CompletionOption> options;
    // Positionals are left out here because they are the command's arguments, which
    // completionModel handles on its own.
    for (CLI::Option* option : app.get_options())
        if (!option->get_positional())
            options.push_back(optionOf(*option));
    return options;
}

// Extensions in both cases: files copied from other systems often carry upper-case ones.
std::vector<std::string> extensionsOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::FlashBinary:
        return {"bin", "wpb"};
    case ValueKind::PackedImage:
        return {"wpb"};
    case ValueKind::E2p:
        return {"e2p"};
    case ValueKind::Customization:
        return {"cus", "fdi"};
    case ValueKind::Settings:
        return {"ini"};
    default:
        return {};
    }
}

// Upper-cases ASCII letters only, independent of the locale.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// What completes a value of this kind in bash, as a call of the script's helpers.
std::string bashValue(ValueKind kind, bool inWorkdir = false)
{
    // The returned text is pasted into the script, where "return" leaves _quordl with no reply, so
    // nothing is offered for a free-text value.
    if (kind == ValueKind::Text)
        return "return";
    if (kind == ValueKind::Folder)
        return "_quordl_folders";
    if (kind == ValueKind::Handset)
        return "_quordl_handsets";
    std::string pattern;
    for (const std::string& extension : extensionsOf(kind))
        pattern += (pattern.empty() ? "" : "|") + extension + "|" + upper(extension);
    // AnyFile has no extensions, so its pattern is empty and _quordl_files offers every file.
    return "_quordl_files '" + pattern + "'" + (inWorkdir ? " workdir" : "");
}

std::string joinedNames(const std::vector<CompletionOption>& options, bool withValue)
{
    std::string names;
    for (const CompletionOption& option : options)
        if (option.takesValue == withValue)
            for (const std::string& name : option.names)
                names += (names.empty() ? "" : " ") + name;
    return names;
}

void writeBashCommand(std::ostream& out, const CompletionCommand& command)
{
    out << "    " << command.name << ")\n";
    bool anyValue = false;
    for (const CompletionOption& option : command.options)
        anyValue = anyValue || option.takesValue;
    // Each option that takes a value completes the word after it through this case on $valueOf;
    // the case is left out when no option takes one.
    if (anyValue) {
        out << "        case $valueOf in\n";
        for (const CompletionOption& option : command.options) {
            if (!option.takesValue)
                continue;
            std::string names;
            // All names of one option join into a single case pattern: "-x" and "--xx" give
            // "-x|--xx)".
            for (const std::string& name : option.names)
                names += (names.empty() ? "" : "|") + name;
            out << "        " << names << ")\n"
                << "            " << bashValue(option.kind, option.inWorkdir) << "\n"
                << "            return ;;\n";
        }
        out << "        esac\n";
    }
    std::string all = joinedNames(command.options, true);
    const std::string flags = joinedNames(command.options, false);
    // Value-taking options come first, then flags, with the joining space only when both lists are
    // non-empty.
    all += (all.empty() || flags.empty() ? "" : " ") + flags;
    // A command without positional arguments gets "true" here, so every word completes as an
    // option name; a command with arguments offers options only after "-" and completes its
    // arguments otherwise.
    out << "        if [[ $cur == -* ]] || " << (command.takesArguments ? "false" : "true") << "; then\n"
        << "            COMPREPLY=($(compgen -W '" << all << "' -- \"$cur\"))\n"
        << "            return\n"
        << "        fi\n"
        << "        " << bashValue(command.argumentKind) << "\n"
        << "        ;;\n";
}

// Text for a single-quoted zsh word: a quote ends the word, is escaped and opens it again.
std::string zshQuoted(const std::string& text)
{
    // A quote becomes '\'', so "it's" is written as it'\''s inside the quotes.
    std::string quoted;
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted;
}

// A description inside _arguments' brackets or _describe's "name:description".
std::string zshDescription(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        // Brackets, colons and backslashes are escaped before quoting, so the backslashes that
        // zshQuoted adds are not escaped a second time.
        if (c == '[' || c == ']' || c == ':' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return zshQuoted(escaped);
}

std::string zshAction(ValueKind kind)
{
    // A single space as the action makes _arguments offer nothing while still knowing that the
    // option takes a value.
    if (kind == ValueKind::Text)
        return " ";
    if (kind == ValueKind::Folder)
        return "_files -/";
    if (kind == ValueKind::Handset)
        return "_quordl_handsets";
    const std::vector<std::string> extensions = extensionsOf(kind);
    // Kinds without extensions, such as AnyFile, complete any file.
    if (extensions.empty())
        return "_files";
    std::string pattern;
    for (const std::string& extension : extensions)
        pattern += (pattern.empty() ? "" : "|") + extension;
    // A group without '|' at the end of a pattern would be read as glob qualifiers.
    if (extensions.size() > 1)
        pattern = "(" + pattern + ")";
    // (#i) makes the glob case-insensitive, so zsh needs no upper-case copies as bash does:
    // {"bin", "wpb"} gives _files -g "*.(#i)(bin|wpb)".
    return "_files -g \"*.(#i)" + pattern + "\"";
}

// A name the job takes from its working folder is offered from the --workdir folder on the line.
std::string zshValueAction(const CompletionOption& option)
{
    const std::string action = zshAction(option.kind);
    constexpr std::string_view files = "_files";
    // Only actions that start with "_files" are redirected, and the folder action "_files -/" is
    // one of them; "_quordl_handsets" and " " are kept as they are.
    if (!option.inWorkdir || !action.starts_with(files))
        return action;
    // The rest of the action carries over: "_files -g ..." becomes "_quordl_workdir_files -g ...",
    // which passes those arguments on to _files.
    return "_quordl_workdir_files" + action.substr(files.size());
}

void writeZshOption(std::ostream& out, const CompletionOption& option, bool repeatable, const char* indent)
{
    const std::string description = zshDescription(option.description);
    std::string spec;
    // Several names form an exclusion group, so once one spelling is on the line the others are
    // not offered again.
    if (option.names.size() > 1) {
        std::string group;
        for (const std::string& name : option.names)
            group += (group.empty() ? "" : " ") + name;
        spec += "(" + group + ")";
    }
    for (const std::string& name : option.names) {
        // A repeatable option gets "*" instead of the group, so zsh keeps offering it after it has
        // been given.
        out << indent << "'" << (repeatable ? "*" : spec) << name << "[" << description << "]";
        if (option.takesValue)
            out << ":value:" << zshQuoted(zshValueAction(option));
        out << "' \\\n";
    }
}

} // namespace

CompletionModel completionModel(CLI::App& app)
{
    CompletionModel model;
    model.globalOptions = optionsOf(app);
    // The predicate accepts every subcommand, so all of them are listed, in the order CLI11
    // returns them.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        CompletionCommand command;
        command.name = sub->get_name();
        command.description = firstLine(sub->get_description());
        command.options = optionsOf(*sub);
        for (CLI::Option* option : sub->get_options()) {
            // Only the first positional sets the argument kind; later ones are ignored.
            if (option->get_positional() && !command.takesArguments) {
                command.takesArguments = true;
                command.argumentKind = completionKindOf(*option);
            }
        }
        model.commands.push_back(std::move(command));
    }
    return model;
}

std::string bashCompletionScript(const CompletionModel& model)
{
    std::ostringstream out;
    std::string commands;
    for (const CompletionCommand& command : model.commands)
        commands += (commands.empty() ? "" : " ") + command.name;
    // The top level offers the command names and only the global flags, matching the script's
    // search that takes the first word without "-" as the command.
    out << R"SH(# bash completion for quordl                               -*- shell-script -*-
# Made by 'quordl completion bash' from quordl's own command line.

# Files whose extension is one of $1 (an extglob alternative, e.g. 'e2p|E2P'), and folders to
# find them in; any file when $1 is empty. With $2, a name the job takes from the working
# folder: the files of the --workdir folder on the line, as the job will look for them.
_quordl_files()
{
    local IFS=$'\n' folder=. i
    compopt -o filenames 2>/dev/null
    if [[ -n $2 && $cur != /* ]]; then
        for ((i = 1; i < COMP_CWORD - 1; i++)); do
            [[ ${COMP_WORDS[i]} == --workdir ]] && folder=${COMP_WORDS[i + 1]/#\~/$HOME}
        done
    fi
    COMPREPLY=($(cd -- "$folder" 2>/dev/null && _quordl_matching "$1"))
}

_quordl_matching()
{
    if [[ -n $1 ]]; then
        local extglob_was
        extglob_was=$(shopt -p extglob)
        shopt -s extglob
        compgen -d -- "$cur"
        compgen -f -X "!*.@($1)" -- "$cur"
        eval "$extglob_was"
    else
        compgen -f -- "$cur"
    fi
}

_quordl_folders()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
}

# The names of the handsets attached now, as 'quordl devices' lists them, with the in-process
# ones of the --simulate folders already on the line (only folders that exist: completing
# creates nothing).
_quordl_handsets()
{
    local IFS=$'\n' i
    local -a simulated=()
    for ((i = 1; i < COMP_CWORD - 1; i++)); do
        if [[ ${COMP_WORDS[i]} == --simulate && -d ${COMP_WORDS[i + 1]} ]]; then
            simulated+=(--simulate "${COMP_WORDS[i + 1]}")
        fi
    done
    COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" devices "${simulated[@]}" 2>/dev/null | cut -f1)" -- "$cur"))
}

_quordl()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local command="" valueOf="" i
    # quordl's own options take no value, so the first other word is the command.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W ')SH"
        << commands << " " << joinedNames(model.globalOptions, false) << R"SH(' -- "$cur"))
        return
    fi
    # The option whose value is being typed: the word before (each option takes one value).
    if ((COMP_CWORD > 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == -* ]]; then
        valueOf=${COMP_WORDS[COMP_CWORD - 1]}
    fi
    case $command in
)SH";
    // Each command becomes one branch of the case on $command.
    for (const CompletionCommand& command : model.commands)
        writeBashCommand(out, command);
    out << R"SH(    esac
}

complete -F _quordl quordl
)SH";
    return out.str();
}

std::string zshCompletionScript(const CompletionModel& model)
{
    std::ostringstream out;
    out << R"SH(#compdef quordl
# zsh completion for quordl. Made by 'quordl completion zsh' from quordl's own command line.

# The names of the handsets attached now, as 'quordl devices' lists them, with the in-process
# ones of the --simulate folders already on the line (only folders that exist).
_quordl_handsets() {
    local -a names simulated
    local i
    for ((i = 1; i < CURRENT - 1; i++)); do
        [[ $words[i] == --simulate && -d $words[i+1] ]] && simulated+=(--simulate $words[i+1])
    done
    names=(${(f)"$(_call_program handsets $quordl_program devices $simulated 2>/dev/null | cut -f1)"})
    _describe -t handsets 'handset' names
}

# The files of the --workdir folder on the line (the current folder without one), as the job
# will look for them; a name typed with a folder is completed as typed.
_quordl_workdir_files() {
    local folder=. i
    for ((i = 1; i < CURRENT - 1; i++)); do
        [[ $words[i] == --workdir ]] && folder=${words[i+1]/#\~/$HOME}
    done
    if [[ $PREFIX == */* || $PREFIX == \~* ]]; then
        _files "$@"
    else
        _files -W $folder "$@"
    fi
}

_quordl() {
    local curcontext=$curcontext state line ret=1
    local quordl_program=$words[1]
    local -a commands
    commands=(
)SH";
    // Each command becomes a quoted "name:description" entry of the commands array that _describe
    // lists.
    for (const CompletionCommand& command : model.commands)
        out << "        '" << zshQuoted(command.name) << ":" << zshDescription(command.description) << "'\n";
    out << R"SH(    )
    _arguments -C \
)SH";
    // Global options are written without "*", so each one is offered once.
    for (const CompletionOption& option : model.globalOptions)
        writeZshOption(out, option, false, "        ");
    out << R"SH(        '1: :->command' \
        '*:: :->argument' && ret=0
    case $state in
    command)
        _describe -t commands 'quordl command' commands && ret=0
        ;;
    argument)
        curcontext=${curcontext%:*:*}:quordl-$words[1]:
        case $words[1] in
)SH";
    for (const CompletionCommand& command : model.commands) {
        out << "        " << command.name << ")\n"
            << "            _arguments \\\n";
        for (const CompletionOption& option : command.options)
            writeZshOption(out, option, option.repeatable, "                ");
        // Positional arguments use the plain action and are never taken from the --workdir folder.
        if (command.takesArguments)
            out << "                '*:file:" << zshQuoted(zshAction(command.argumentKind)) << "' \\\n";
        out << "                && ret=0\n"
            << "            ;;\n";
    }
    out << R"SH(        esac
        ;;
    esac
    return ret
}

_quordl "$@"
)SH";
    return out.str();
}

CliCommand addCompletionCommand(CLI::App& app)
{
    // The parsed shell name lives in shared storage held by the run callback, so it outlives this
    // function.
    auto shell = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "completion", "Print the shell completion script of quordl for bash or zsh (the package installs both)");
    command->add_option("SHELL", *shell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));
    // app is walked only when the command runs, so the model sees the command tree as it stands at
    // that point.
    return {command, [&app, shell] {
                const CompletionModel model = completionModel(app);
                // IsMember has already limited the value, so anything other than "zsh" is "bash".
                const std::string script = *shell == "zsh" ? zshCompletionScript(model) : bashCompletionScript(model);
                std::fputs(script.c_str(), stdout);
                return 0; // a lost script fails the program where every command's output is looked at
            }};
}

} // namespace quor
