// quordl verify: boots the handset and compares its flash with what the files of a flash
// command line put there, writing nothing.

#include "cli/CheckReport.h"
#include "cli/CommandOptions.h"
#include "cli/FlashOptions.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"

#include <memory>
#include <utility>

namespace quor {

namespace {

void checkSomethingToVerify(const JobOptions& job)
{
    if (job.binFiles.empty() && job.cusFiles.empty())
        throw UsageError("nothing to verify: name flash binaries (--bin), customization files or FDI images (--cus)",
                         "EEPROM parameters and NAND images cannot be read back from the handset.");
}

} // namespace

CliCommand addVerifyCommand(CLI::App& app)
{
    auto options = std::make_shared<FlashOptions>();
    CLI::App* command = app.add_subcommand(
        "verify", "Boot the handset and compare its flash with the files given, sector by sector, writing nothing");
    addFlashOptions(*command, *options, "per report of the job and per file compared");
    addLinkOptions(*command, options->link);
    addNoCheckFlag(*command, *options);
    addRecordOptions(*command, options->records);
    command->footer("Takes the options of 'quordl flash' so that the same command line serves; erases and the\n"
                    "upload are not done. EEPROM parameters and NAND images are reported as not verified.\n"
                    "Exit status: 0 every file matches, 1 a file differs or could not be compared (or a step\n"
                    "failed), 2 usage error or a problem the check found, 3 aborted.");
    return {command, [options] {
                if (options->bus.devices.size() > 1)
                    throw UsageError("verify reads one handset: give --device once");
                JobOptions job = jobOptionsFor(*options);
                checkSomethingToVerify(job);
                // Reads and compares only: no upload, no erase, nothing written.
                job.download = false;
                job.verify = true;
                const OutputMode mode = outputModeFor(*options);
                if (!options->noCheck) {
                    auto proofs = passesCheck(job, mode);
                    if (!proofs)
                        return kExitCheckFailed;
                    // Compared by reading the handset, not by the proofs: they name the files in
                    // the job's record.
                    job.provenImages = std::move(*proofs);
                }
                JobCommandSetup setup;
                setup.link = options->link;
                setup.mode = mode;
                setup.records = options->records;
                return runJobCommand(job, options->bus, setup);
            }};
}

} // namespace quor
