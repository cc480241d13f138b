// quordl info: a job with nothing to program, which boots the handset and reads its flash
// description.

#include "cli/BootDirOption.h"
#include "cli/CommandOptions.h"
#include "cli/FlashSummary.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"
#include "cli/ReportPrinter.h"

#include <memory>

namespace quor {

namespace {

struct InfoOptions {
    BusChoice bus;
    LinkOptions link;
    std::string bootDir;
    bool json = false;
};

// Runs after the job as its afterJob step. It prints nothing when the flash description has no
// entries; otherwise it gives the summary's records, a blank line, then its lines made printable.
void printSummary(const FlashInfoStore& store, ReportPrinter& printer)
{
    if (store.entries().empty())
        return;
    for (const JsonRecord& record : flashSummaryRecords(store))
        printer.record(record);
    printer.line("");
    for (const std::string& line : flashSummaryLines(store))
        printer.line(printableText(line));
}

} // namespace

CliCommand addInfoCommand(CLI::App& app)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command =
        app.add_subcommand("info", "Boot the handset, print its flash information text and a summary of it");
    addBusOptions(*command, options->bus);
    addLinkOptions(*command, options->link);
    addBootDirOption(*command, options->bootDir);
    addJsonFlag(*command, options->json, "per report of the job, then the summary");

    return {command, [options] {
                // More than one --device is refused as a usage error before any handset is
                // touched.
                if (options->bus.devices.size() > 1)
                    throw UsageError("info reads one handset: give --device once");
                JobOptions job;
                // The job is given no files to program, only the working and boot directories.
                job.workingDir = ".";
                job.bootDir = options->bootDir;
                JobCommandSetup setup;
                setup.link = options->link;
                setup.mode = options->json ? OutputMode::Json : OutputMode::Plain;
                // Status text goes to standard error, leaving standard output for the flash text
                // and summary.
                setup.statusOnStderr = true;
                setup.afterJob = printSummary;
                return runJobCommand(job, options->bus, setup);
            }};
}

} // namespace quor
