// quordl flash: one job, its options taken from the command line (over a settings file).

#include "cli/CommandOptions.h"
#include "cli/FileProblem.h"
#include "cli/JobCommand.h"
#include "cli/QuordlCommands.h"
#include "settings/DownloadSettings.h"

#include <filesystem>
#include <memory>

namespace quor {

namespace {

struct FlashOptions {
    std::string settingsFile;
    std::string workdir;
    std::vector<std::string> binFiles;
    std::vector<std::string> e2pFiles;
    std::vector<std::string> cusFiles;
    std::vector<std::string> nandFiles;
    bool eraseWhole = false;
    bool eraseObjects = false;
    bool eraseCustomization = false;
    std::string uploadFile;
    bool uploadWhole = false;
    std::string uploadStart;
    std::string uploadSize;
    BusChoice bus;
    LinkOptions link;
    bool quiet = false;
    bool json = false;
};

void replaceIfGiven(DownloadSettings::FileList& list, const std::vector<std::string>& given)
{
    if (!given.empty())
        list = given;
}

// Refuses what the job would do nothing with: no file, erase or upload at all, and an upload
// range with nowhere to put the bytes.
void checkSomethingToDo(const DownloadSettings& settings, const FlashOptions& options)
{
    const char* rangeOption = !options.uploadStart.empty() ? "--upload-start"
                              : !options.uploadSize.empty() ? "--upload-size"
                              : options.uploadWhole         ? "--upload-whole"
                                                            : nullptr;
    if (rangeOption && !settings.uploadEnabled)
        throw UsageError(std::string(rangeOption) + " needs --upload-file, the file that receives the flash contents");

    const bool files = !settings.binFiles.empty() || !settings.e2pFiles.empty() || !settings.cusFiles.empty() ||
                       !settings.nandFiles.empty();
    const bool erase = settings.eraseWholeFlash || settings.eraseObjects || settings.eraseCustomization;
    if (!files && !erase && !settings.uploadEnabled)
        throw UsageError("nothing to do: name files to program (--bin, --e2p, --cus, --nand), an erase "
                         "(--erase-whole, --erase-objects, --erase-customization) or an upload (--upload-file)",
                         "To boot the handset and read its flash information only, run 'quordl info'.");
}

DownloadSettings settingsFor(const FlashOptions& options)
{
    DownloadSettings settings;
    settings.setDefaults();
    if (!options.settingsFile.empty())
        settings.loadSettings(options.settingsFile);
    else
        settings.workingDir = "."; // a command line works where it is run

    if (!options.workdir.empty())
        settings.workingDir = options.workdir;
    replaceIfGiven(settings.binFiles, options.binFiles);
    replaceIfGiven(settings.e2pFiles, options.e2pFiles);
    replaceIfGiven(settings.cusFiles, options.cusFiles);
    replaceIfGiven(settings.nandFiles, options.nandFiles);
    if (options.eraseWhole)
        settings.eraseWholeFlash = 1;
    if (options.eraseObjects)
        settings.eraseObjects = 1;
    if (options.eraseCustomization)
        settings.eraseCustomization = 1;

    if (!options.uploadFile.empty()) {
        const std::filesystem::path file(options.uploadFile);
        settings.uploadEnabled = 1;
        settings.uploadDirectory = file.has_parent_path() ? file.parent_path().string() : std::string(".");
        settings.uploadFileName = file.filename().string();
    }
    if (options.uploadWhole)
        settings.uploadWhole = 1;
    if (!options.uploadStart.empty()) {
        settings.uploadWhole = 0;
        settings.uploadStartAddress = hexValue(options.uploadStart);
    }
    if (!options.uploadSize.empty()) {
        settings.uploadWhole = 0;
        settings.uploadSize = hexValue(options.uploadSize);
    }
    return settings;
}

} // namespace

CliCommand addFlashCommand(CLI::App& app)
{
    auto options = std::make_shared<FlashOptions>();
    CLI::App* command = app.add_subcommand("flash", "Run one job: boot the handset and program the files given");

    command
        ->add_option("--settings", options->settingsFile,
                     "Take every option from this QuorDownloader.ini; options given here override it")
        ->check(CLI::Validator(readProblem, ""))
        ->check(completeAs(ValueKind::Settings))
        ->type_name("FILE");
    command->add_option("--workdir", options->workdir, "Folder that holds the files named below (default: here)")
        ->type_name("DIR")
        ->check(completeAs(ValueKind::Folder));
    const auto addList = [&](const char* name, std::vector<std::string>& list, const char* what, ValueKind kind) {
        command->add_option(name, list, what)->type_name("NAME")->check(completeAs(kind));
    };
    addList("--bin", options->binFiles, "Flash binaries, plain or packed, programmed in the order given (repeatable)",
            ValueKind::FlashBinary);
    addList("--e2p", options->e2pFiles, "EEPROM parameter files (repeatable)", ValueKind::E2p);
    addList("--cus", options->cusFiles, "Customization files and FDI images (repeatable)", ValueKind::Customization);
    addList("--nand", options->nandFiles, "NAND images (repeatable)", ValueKind::PackedImage);
    command->add_flag("--erase-whole", options->eraseWhole, "Erase the whole flash first");
    command->add_flag("--erase-objects", options->eraseObjects, "Erase the objects area first");
    command->add_flag("--erase-customization", options->eraseCustomization, "Erase the customization area first");

    command
        ->add_option("--upload-file", options->uploadFile,
                     "Read flash back into this file right after the flash information")
        ->type_name("PATH")
        ->check([](const std::string& path) -> std::string {
            return std::filesystem::path(path).filename().empty() ? "the upload file needs a file name" : "";
        })
        ->check(completeAs(ValueKind::AnyFile));
    CLI::Option* uploadWhole = command->add_flag("--upload-whole", options->uploadWhole, "Upload the whole flash");
    CLI::Option* uploadStart =
        command->add_option("--upload-start", options->uploadStart, "First flash address to upload (hexadecimal)")
            ->check(hexNumber())
            ->type_name("ADDR");
    CLI::Option* uploadSize =
        command->add_option("--upload-size", options->uploadSize, "Number of bytes to upload (hexadecimal)")
            ->check(hexNumber())
            ->type_name("N");
    uploadWhole->excludes(uploadStart)->excludes(uploadSize);

    addBusOptions(*command, options->bus);
    addLinkOptions(*command, options->link);
    CLI::Option* quiet = command->add_flag("-q,--quiet", options->quiet, "Print only the last status text");
    addJsonFlag(*command, options->json, "per report of the job")->excludes(quiet);
    command->footer("Boot files (bootrom_c.bin, quor_downloader.bin) are read from the current folder.\n"
                    "Ctrl-C, SIGTERM or SIGHUP aborts the job as the desktop Abort does; a second one stops it\n"
                    "at once.\n"
                    "Exit status: 0 completed, 1 a step failed, 2 usage error, 3 aborted.");

    return {command, [options] {
                const DownloadSettings settings = settingsFor(*options);
                checkSomethingToDo(settings, *options);
                JobCommandSetup setup;
                setup.link = options->link;
                setup.mode = options->json ? OutputMode::Json : options->quiet ? OutputMode::Quiet : OutputMode::Plain;
                return runJobCommand(settings, options->bus, setup);
            }};
}

} // namespace quor
