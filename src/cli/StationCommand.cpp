// quordl station: waits for handsets and runs the same job on each as it is plugged in.

#include "cli/CommandOptions.h"
#include "cli/FlashOptions.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"

#include <memory>

namespace quor {

namespace {

// count stays 0 when --count is absent, which the help describes as running until Ctrl-C.
struct StationOptions : FlashOptions {
    int count = 0;
};

} // namespace

CliCommand addStationCommand(CLI::App& app)
{
    // The options are shared because the run callback captures them after this function returns.
    auto options = std::make_shared<StationOptions>();
    CLI::App* command = app.add_subcommand(
        "station", "Wait for handsets and run the job on each one as it is plugged in, several at once");
    addFlashOptions(*command, *options, "per report of each job, and one summary per handset");
    addProgrammingJobOptions(*command, *options);
    command->add_option("--count", options->count, "End after this many jobs (default: run until Ctrl-C)")
        ->type_name("N")
        ->check(wholeNumber(1, std::nullopt, "jobs"));
    // The footer spells out the exit statuses and the signal handling, which are decided by
    // runStation rather than by this file.
    command->footer("A handset that stays plugged in after its job is not flashed again; one plugged into the\n"
                    "same port after it left is. With --device, only the handsets named are flashed.\n"
                    "Every line starts with the handset's name; each result is one summary line: handset,\n"
                    "outcome, last status text, time.\n"
                    "Ctrl-C, SIGTERM or SIGHUP aborts the running jobs and ends the station; a second one stops\n"
                    "the jobs at once.\n"
                    "Exit status: 0 when every job completed, else 1 when one failed, else 3 (also when the\n"
                    "station was ended before --count jobs).");

    // At run time the options become a flash job once. runStation receives that job's options and
    // setup, together with the bus and the count, and its result becomes the command's exit
    // status.
    return {command, [options] {
                const FlashJob job = flashJobFor(*options);
                return runStation(job.options, options->bus, job.setup, options->count);
            }};
}

} // namespace quor
