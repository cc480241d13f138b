#pragma once
// Shell completion of quordl, made from its own command line definition: every command and
// option that quordl has is completed, with file names filtered by what the value is
// (completeAs). `quordl completion bash|zsh` prints the scripts; the build installs them.

#include "cli/CommandOptions.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quor {

struct CompletionOption {
    std::vector<std::string> names; // "-q", "--quiet"
    std::string description;        // first line of the help text
    bool takesValue = false;
    bool repeatable = false; // a list option: "--bin a.bin --bin b.bin"
    ValueKind kind = ValueKind::Text;
    bool inWorkdir = false; // a file name the job takes from the --workdir folder
};

struct CompletionCommand {
    std::string name;
    std::string description;
    std::vector<CompletionOption> options;
    bool takesArguments = false;
    ValueKind argumentKind = ValueKind::Text;
};

struct CompletionModel {
    std::vector<CompletionOption> globalOptions;
    std::vector<CompletionCommand> commands;
};

CompletionModel completionModel(CLI::App& app);

// Loaded by bash-completion, or by `source` in any bash.
std::string bashCompletionScript(const CompletionModel& model);
// An autoloaded zsh completion function (_quordl).
std::string zshCompletionScript(const CompletionModel& model);

} // namespace quor
