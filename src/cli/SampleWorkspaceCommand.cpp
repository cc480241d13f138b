// quordl sample-workspace: writes the sample working folder (the build runs it).

#include "cli/CommandOptions.h"
#include "cli/FileProblem.h"
#include "cli/QuordlCommands.h"
#include "cli/SampleWorkspace.h"

#include <filesystem>
#include <memory>

namespace quor {

namespace {

// The parser fills these options, and the run callback reads them later.
struct SampleWorkspaceOptions {
    std::string folder;
    bool force = false;
};

// A folder that holds anything is someone's work: the sample files would replace theirs.
bool holdsFiles(const std::string& folder)
{
    // A folder that cannot be listed, including an absent one, counts as holding nothing, so it
    // goes straight to writeSampleWorkspace, which creates it. Any entry at all, such as a
    // subfolder, counts as holding files.
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    return !error && entries != std::filesystem::directory_iterator();
}

} // namespace

CliCommand addSampleWorkspaceCommand(CLI::App& app)
{
    // The options are shared with the run callback, which outlives this function.
    auto options = std::make_shared<SampleWorkspaceOptions>();
    std::string description = "Write the sample working folder:";
    // The help text is built from sampleWorkspaceFiles, so it always names the files that are
    // actually written.
    for (const SampleFile& file : sampleWorkspaceFiles())
        description += "\n  " + file.name + ": " + file.purpose;
    CLI::App* command = app.add_subcommand("sample-workspace", description);
    command->add_option("DIR", options->folder, "Folder to write (created when absent)")
        ->required()
        ->check(completeAs(ValueKind::Folder));
    command->add_flag("--force", options->force,
                      "Write into a folder that already holds files, replacing the sample files' namesakes");
    return {command, [options] {
                // Without --force, a folder with any entry is a usage error, and nothing in it is
                // touched.
                if (!options->force && holdsFiles(options->folder))
                    throw UsageError(
                        fullPath(options->folder) + " already holds files",
                        "Use --force to write the sample files into it anyway (files of the same names are replaced).");
                const std::string problem = writeSampleWorkspace(options->folder);
                // A write problem is printed and gives exit status 1; files written before it
                // remain.
                if (!problem.empty()) {
                    printError(problem);
                    return 1;
                }
                return 0;
            }};
}

} // namespace quor
