// quordl check: the check a job runs before it opens the handset, the plan of what the job
// would send and the steps it would take, without a handset.

#include "cli/CheckReport.h"
#include "cli/CommandOptions.h"
#include "cli/FlashOptions.h"
#include "cli/QuordlCommands.h"
#include "cli/RecordStream.h"
#include "cli/StepReport.h"

#include <cstdio>
#include <memory>

namespace quor {

CliCommand addCheckCommand(CLI::App& app)
{
    auto options = std::make_shared<FlashOptions>();
    CLI::App* command = app.add_subcommand(
        "check", "Check every file a flash command line names, without a handset, and print what it would send");
    addFlashOptions(*command, *options, "per file of the plan, per problem and per step");
    // Every option of flash, so that any flash command line can be checked as it is; those
    // about the handset have nothing to act on here.
    addProgrammingJobOptions(*command, *options);
    command->add_flag("--all")->description("Accepted as 'quordl flash' takes it; nothing to do without a handset");
    command->footer("Takes every option of 'quordl flash', so that a flash command line can be checked as it is;\n"
                    "--device, --simulate, --all, --timeout, --capture, --no-check and the record options need a\n"
                    "handset and are ignored here. Boot files are looked for in the current folder.\n"
                    "Exit status: 0 no problem, 2 usage error or a problem found.");
    return {command, [options] {
                const JobOptions job = jobOptionsFor(*options);
                checkSomethingToDo(job, *options);
                const OutputMode mode = outputModeFor(*options);
                if (mode == OutputMode::Json)
                    openRecordStream();
                const JobCheck check = checkJob(job);
                printPlan(check.plan, mode);
                printOverlaps(check.overlaps, mode, stdout);
                printProblems(check.problems, mode, check.plan);
                if (check.passed() && mode == OutputMode::Plain)
                    std::printf("No problem found\n");
                printSteps(check.steps, job, mode);
                return check.passed() ? 0 : kExitCheckFailed;
            }};
}

} // namespace quor
