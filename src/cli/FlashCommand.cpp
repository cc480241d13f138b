// quordl flash: one job, its options taken from the command line (over a settings file).

#include "cli/CheckReport.h"
#include "cli/CommandOptions.h"
#include "cli/FlashOptions.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"

#include <memory>

namespace quor {

CliCommand addFlashCommand(CLI::App& app)
{
    auto options = std::make_shared<FlashOptions>();
    CLI::App* command = app.add_subcommand("flash", "Run one job: boot the handset and program the files given");
    addFlashOptions(*command, *options, "per report of the job");
    command->add_flag("--verify", options->verify,
                      "After the downloads, read the flash back and compare it with what was written (as 'quordl "
                      "verify')");
    addLinkOptions(*command, options->link);
    addNoCheckFlag(*command, *options);
    command->footer("Boot files (bootrom_c.bin, quor_downloader.bin) are read from the current folder.\n"
                    "Every file is checked first ('quordl check'); a problem ends quordl before the handset is\n"
                    "opened.\n"
                    "Ctrl-C, SIGTERM or SIGHUP aborts the job as the desktop Abort does; a second one stops it\n"
                    "at once.\n"
                    "Exit status: 0 completed, 1 a step failed (or the verify found a difference), 2 usage error\n"
                    "or a problem the check found, 3 aborted.");

    return {command, [options] {
                DownloadSettings settings = settingsFor(*options);
                checkSomethingToDo(settings, *options);
                if (options->verify)
                    settings.verifyAfterDownload = 1;
                const OutputMode mode = options->json    ? OutputMode::Json
                                        : options->quiet ? OutputMode::Quiet
                                                         : OutputMode::Plain;
                if (!options->noCheck && !passesCheck(settings, JobKind::Download, mode))
                    return kExitCheckFailed;
                JobCommandSetup setup;
                setup.link = options->link;
                setup.mode = mode;
                return runJobCommand(settings, options->bus, setup);
            }};
}

} // namespace quor
