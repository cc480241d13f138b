// quordl check: the check a job runs before it opens the handset, and the plan of what the
// job would send, without a handset.

#include "cli/CheckReport.h"
#include "cli/CommandOptions.h"
#include "cli/FlashOptions.h"
#include "cli/QuordlCommands.h"

#include <cstdio>
#include <memory>

namespace quor {

CliCommand addCheckCommand(CLI::App& app)
{
    auto options = std::make_shared<FlashOptions>();
    CLI::App* command = app.add_subcommand(
        "check", "Check every file a flash command line names, without a handset, and print what it would send");
    addFlashOptions(*command, *options, "per file of the plan and per problem");
    command->footer("Takes the options of 'quordl flash'. Boot files are looked for in the current folder.\n"
                    "Exit status: 0 no problem, 2 usage error or a problem found.");
    return {command, [options] {
                const DownloadSettings settings = settingsFor(*options);
                checkSomethingToDo(settings, *options);
                const OutputMode mode = options->json    ? OutputMode::Json
                                        : options->quiet ? OutputMode::Quiet
                                                         : OutputMode::Plain;
                const JobCheck check = checkSettings(settings, JobKind::Download);
                printPlan(check.plan, mode);
                printOverlaps(check.overlaps, mode, stdout);
                printProblems(check.problems, mode);
                if (check.passed() && mode == OutputMode::Plain)
                    std::printf("No problem found\n");
                return check.passed() ? 0 : kExitCheckFailed;
            }};
}

} // namespace quor
