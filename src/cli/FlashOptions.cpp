/*
 * Turns the flash-style command line into a job. addFlashOptions binds the CLI11 options into a
 * FlashOptions. flashJobFor then merges them over a settings file, or the defaults, with
 * jobOptionsFor, checks with checkSomethingToDo that the result describes some work, and copies
 * the output, link, record and check choices into the setup. File lists given on the command line
 * replace the settings file's lists whole, while the erase and verify flags can only be turned on.
 * Mistakes are thrown as UsageError, often with a hint.
 */
#include "cli/FlashOptions.h"

#include "cli/BootDirOption.h"
#include "cli/CheckReport.h"
#include "cli/CommandOptions.h"
#include "cli/FileProblem.h"
#include "cli/ReportPrinter.h"
#include "request/SettingsRequest.h"
#include "settings/SettingsFileProblems.h"

#include <filesystem>

namespace quor {

namespace {

// An empty list keeps what the settings file gave. A settings file listing a.bin and b.bin plus
// --bin c.bin programs only c.bin.
void replaceIfGiven(std::vector<std::string>& list, const std::vector<std::string>& given)
{
    if (!given.empty())
        list = given;
}

// A file the desktop program never wrote is read all the same; what it may not say as meant
// is told, and a file that is no text at all is refused.
void reportSettingsFileProblems(const std::string& path)
{
    // Vets the file before it is parsed: binary data ends the command, while warnings are printed
    // and the job goes on with what the file says.
    const SettingsFileProblems found = findSettingsFileProblems(path);
    if (found.binary)
        throw UsageError(path + " is not a settings file: it holds binary data",
                         "Give the QuorDownloader.ini the desktop program saves, or name the files with --bin, "
                         "--e2p, --cus and --nand.");
    for (const std::string& warning : found.warnings)
        printError("warning: " + printableText(path) + ": " + printableText(warning));
}

// True when any file list holds a name not starting with '/', that is, a name resolved against
// workingDir; empty names are skipped.
bool listsRelativeName(const JobOptions& job)
{
    for (const auto* list : {&job.binFiles, &job.e2pFiles, &job.cusFiles, &job.nandFiles})
        for (const std::string& name : *list)
            if (!name.empty() && name.front() != '/')
                return true;
    return false;
}

} // namespace

void checkSomethingToDo(const JobOptions& job, const FlashOptions& options)
{
    // Picks the first range option given, in this order, only so the message can name it.
    const char* rangeOption = !options.uploadStart.empty()  ? "--upload-start"
                              : !options.uploadSize.empty() ? "--upload-size"
                              : options.uploadWhole         ? "--upload-whole"
                                                            : nullptr;
    // With --upload-start 0 but no --upload-file, for example, this names --upload-start.
    if (rangeOption && !job.uploadEnabled)
        throw UsageError(std::string(rangeOption) + " needs --upload-file, the file that receives the flash contents");
    // An empty upload file would pass for a flash that reads back as nothing.
    if (job.uploadEnabled && !job.uploadWhole && job.uploadSize == 0)
        throw UsageError(options.uploadSize.empty()
                             ? "the settings file's Upload Size is 0: the upload would read nothing"
                             : "--upload-size 0 would upload nothing",
                         "Give the number of bytes to upload (--upload-size, hexadecimal) or --upload-whole.");

    // Checked after the upload rules, so a range mistake is reported before the general "nothing
    // to do".
    if (!doesMoreThanBoot(job))
        throw UsageError("nothing to do: name files to program (--bin, --e2p, --cus, --nand), an erase "
                         "(--erase-whole, --erase-objects, --erase-customization) or an upload (--upload-file)",
                         "To boot the handset and read its flash information only, run 'quordl info'.");
}

JobOptions jobOptionsFor(const FlashOptions& options)
{
    JobOptions job;
    // A settings file supplies every value first; the command line below only overrides it.
    if (!options.settingsFile.empty()) {
        reportSettingsFileProblems(options.settingsFile);
        job = requestFromSettingsFile(options.settingsFile);
    } else {
        job = defaultRequest();
        // Without a settings file, names resolve against the folder quordl runs in; with one, its
        // Working Dir stays unless --workdir is given.
        job.workingDir = "."; // a command line works where it is run
    }

    if (!options.workdir.empty())
        job.workingDir = options.workdir;
    if (!options.bootDir.empty())
        job.bootDir = options.bootDir;
    replaceIfGiven(job.binFiles, options.binFiles);
    replaceIfGiven(job.e2pFiles, options.e2pFiles);
    replaceIfGiven(job.cusFiles, options.cusFiles);
    replaceIfGiven(job.nandFiles, options.nandFiles);
    // The flags are ORed in: the command line can turn on an erase or verify, but cannot turn off
    // one the settings file turned on.
    job.eraseWholeFlash = job.eraseWholeFlash || options.eraseWhole;
    job.eraseObjects = job.eraseObjects || options.eraseObjects;
    job.eraseCustomization = job.eraseCustomization || options.eraseCustomization;
    job.verify = job.verify || options.verify;
    // The desktop program saves an empty folder until one is picked; its files would then be
    // looked for at the file system's root.
    if (job.workingDir.empty() && listsRelativeName(job))
        throw UsageError("the settings file gives no Working Dir, so the files it names cannot be found",
                         "Give the folder that holds them with --workdir DIR.");

    if (!options.uploadFile.empty()) {
        const std::filesystem::path file(options.uploadFile);
        job.uploadEnabled = true;
        // --upload-file out.bin gives the folder "." and the name out.bin; /tmp/dump/f.bin gives
        // /tmp/dump and f.bin. The option's own check refuses "dumps/", so the name is never empty
        // here.
        job.uploadDirectory = file.has_parent_path() ? file.parent_path().string() : std::string(".");
        job.uploadFileName = file.filename().string();
    }
    // Only turns uploadWhole on; leaving the flag out keeps the settings file's choice.
    if (options.uploadWhole)
        job.uploadWhole = true;
    // A start or a size clears uploadWhole, even one set by the settings file. The exclusion below
    // stops --upload-whole being combined with them on the command line.
    if (!options.uploadStart.empty()) {
        job.uploadWhole = false;
        job.uploadStartAddress = hexValue(options.uploadStart);
    }
    if (!options.uploadSize.empty()) {
        job.uploadWhole = false;
        job.uploadSize = hexValue(options.uploadSize);
    }
    return job;
}

OutputMode outputModeFor(const FlashOptions& options)
{
    // JSON wins over quiet, though the two flags are also made to exclude each other below.
    return options.json ? OutputMode::Json : options.quiet ? OutputMode::Quiet : OutputMode::Plain;
}

void addFlashOptions(CLI::App& command, FlashOptions& options, const std::string& jsonWhat)
{
    command
        .add_option("--settings", options.settingsFile,
                    "Take every option from this QuorDownloader.ini; options given here override it")
        ->check(CLI::Validator(readProblem, ""))
        ->check(completeAs(ValueKind::Settings))
        ->type_name("FILE");
    command.add_option("--workdir", options.workdir, "Folder that holds the files named below (default: here)")
        ->type_name("DIR")
        ->check(completeAs(ValueKind::Folder));
    addBootDirOption(command, options.bootDir);
    // The shared shape of the four file-list options: a NAME checked by completeAs for its kind
    // and by completeInWorkdir.
    const auto addList = [&](const char* name, std::vector<std::string>& list, const char* what, ValueKind kind) {
        oneValueEach(command.add_option(name, list, what))
            ->type_name("NAME")
            ->check(completeAs(kind))
            ->check(completeInWorkdir());
    };
    addList("--bin", options.binFiles, "Flash binaries, plain or packed, programmed in the order given (repeatable)",
            ValueKind::FlashBinary);
    addList("--e2p", options.e2pFiles, "EEPROM parameter files (repeatable)", ValueKind::E2p);
    addList("--cus", options.cusFiles, "Customization files and FDI images (repeatable)", ValueKind::Customization);
    addList("--nand", options.nandFiles, "NAND images (repeatable)", ValueKind::PackedImage);
    command.add_flag("--erase-whole", options.eraseWhole, "Erase the whole flash first");
    command.add_flag("--erase-objects", options.eraseObjects, "Erase the objects area first");
    command.add_flag("--erase-customization", options.eraseCustomization, "Erase the customization area first");

    command
        .add_option("--upload-file", options.uploadFile,
                    "Read flash back into this file right after the flash information")
        ->type_name("PATH")
        ->check([](const std::string& path) -> std::string {
            // Refuses a path ending in a separator, such as "dumps/", which would leave
            // jobOptionsFor with no file name.
            return std::filesystem::path(path).filename().empty() ? "the upload file needs a file name" : "";
        })
        ->check(completeAs(ValueKind::AnyFile));
    CLI::Option* uploadWhole = command.add_flag("--upload-whole", options.uploadWhole, "Upload the whole flash");
    CLI::Option* uploadStart =
        command.add_option("--upload-start", options.uploadStart, "First flash address to upload (hexadecimal)")
            ->check(hexNumber())
            ->type_name("ADDR");
    CLI::Option* uploadSize =
        command.add_option("--upload-size", options.uploadSize, "Number of bytes to upload (hexadecimal)")
            ->check(hexNumber())
            ->type_name("N");
    // A whole-flash upload and an explicit range cannot be given together.
    uploadWhole->excludes(uploadStart)->excludes(uploadSize);

    addBusOptions(command, options.bus);
    CLI::Option* quiet = command.add_flag("-q,--quiet", options.quiet, "Print only the last status text");
    // The exclusion is set on the JSON option, so giving both --json and --quiet is a usage error.
    addJsonFlag(command, options.json, jsonWhat)->excludes(quiet);
}

void addNoCheckFlag(CLI::App& command, FlashOptions& options)
{
    command.add_flag("--no-check", options.noCheck,
                     "Do not check the files before the handset is opened (see 'quordl check')");
}

void addVerifyFlag(CLI::App& command, FlashOptions& options)
{
    command.add_flag("--verify", options.verify,
                     "After the downloads, read the flash back and compare it with what was written (as 'quordl "
                     "verify')");
}

// The options taken by a job that programs the handset, beyond those addFlashOptions adds,
// registered in this order in the help.
void addProgrammingJobOptions(CLI::App& command, FlashOptions& options)
{
    addVerifyFlag(command, options);
    addLinkOptions(command, options.link);
    addNoCheckFlag(command, options);
    addRecordOptions(command, options.records);
}

FlashJob flashJobFor(const FlashOptions& options)
{
    FlashJob job;
    // jobOptionsFor may throw while reading the settings file, before checkSomethingToDo looks at
    // the merged result.
    job.options = jobOptionsFor(options);
    checkSomethingToDo(job.options, options);
    job.setup.mode = outputModeFor(options);
    job.setup.link = options.link;
    job.setup.records = options.records;
    // The files are checked unless --no-check was given.
    job.setup.checkFiles = !options.noCheck;
    return job;
}

} // namespace quor
