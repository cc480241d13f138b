// quordl flash: one job on one handset, or one job per handset at once (--all, or several
// --device), its options taken from the command line (over a settings file).

#include "cli/CommandOptions.h"
#include "cli/FlashOptions.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"

#include <memory>

namespace quor {

namespace {

// Adds --all, the one option flash takes beyond those FlashOptions carries.
struct FlashCommandOptions : FlashOptions {
    bool all = false;
};

} // namespace

CliCommand addFlashCommand(CLI::App& app)
{
    // Shared, because CLI11 fills these fields while parsing and the callback reads them
    // afterwards. The option bindings and the lambda both point into this one object, which the
    // lambda's copy of the shared_ptr keeps alive.
    auto options = std::make_shared<FlashCommandOptions>();
    CLI::App* command = app.add_subcommand("flash", "Run one job: boot the handset and program the files given");
    // Binds the shared flash options; the JSON help text says one record is printed per report of
    // the job.
    addFlashOptions(*command, *options, "per report of the job");
    addProgrammingJobOptions(*command, *options);
    command->add_flag("--all", options->all,
                      "Run the job on every handset found (or every one --device names), all at once");
    command->footer("Boot files (bootrom_c.bin, quor_downloader.bin) are read from --boot-dir, else $QUORDL_BOOT_DIR,\n"
                    "else the current folder.\n"
                    "Every file is checked ('quordl check') while the handset boots; a problem ends the job\n"
                    "before anything on the handset is changed (jobs that flash the same files share one check).\n"
                    "With --all or several --device, every line starts with the handset's name and a summary\n"
                    "table ends the output.\n"
                    "Ctrl-C, SIGTERM or SIGHUP aborts the job as the desktop Abort does; a second one stops it\n"
                    "at once.\n"
                    "Exit status: 0 completed, 1 a step failed (or the verify found a difference), 2 usage error\n"
                    "or a problem the check found, 3 aborted. Of several jobs: 0 when every one completed, else\n"
                    "1 when one failed, else 3.");

    // Runs only after parsing, so every field above already holds its final value.
    return {command, [options] {
                // May throw UsageError, for a binary settings file or a job with nothing to do,
                // before any handset is looked for.
                const FlashJob job = flashJobFor(*options);
                // Two or more --device names count as a run on several handsets even without
                // --all. For example, --device a --device b has size 2 and runs two jobs at once,
                // while one --device runs a single job on that handset.
                if (options->all || options->bus.devices.size() > 1)
                    return runJobsOnEachHandset(job.options, options->bus, job.setup);
                return runJobCommand(job.options, options->bus, job.setup);
            }};
}

} // namespace quor
