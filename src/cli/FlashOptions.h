#pragma once
// The options of quordl flash, which check, verify and station take too, so that one command
// line serves them all: the job's files, erases and upload over an optional settings file.

#include "cli/HandsetBusChoice.h"
#include "cli/JobCommand.h"
#include "cli/LinkOptions.h"
#include "job/JobOptions.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quor {

struct FlashOptions {
    std::string settingsFile;
    std::string workdir;
    std::string bootDir; // empty: the settings file's, else the current folder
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
    LinkOptions link;     // flash and verify only: check never opens a handset
    RecordChoice records; // flash, verify and station
    bool quiet = false;
    bool json = false;
    bool verify = false;
    bool noCheck = false;
};

// Adds the options to the command; `jsonWhat` ends the --json help text.
void addFlashOptions(CLI::App& command, FlashOptions& options, const std::string& jsonWhat);
// --no-check.
void addNoCheckFlag(CLI::App& command, FlashOptions& options);
// --verify: the verify pass after the downloads.
void addVerifyFlag(CLI::App& command, FlashOptions& options);
// What a job that programs takes beyond the files: --verify, --timeout, --capture,
// --no-check and the record options. Flash and station add them here, so that every job of either runs alike.
void addProgrammingJobOptions(CLI::App& command, FlashOptions& options);

// What every job of a flash or station command line runs with, whether one handset is
// flashed or many: the options and the setup (whether the files are checked), the same for each.
struct FlashJob {
    JobOptions options;
    JobCommandSetup setup;
};
// Refuses a command line with nothing to do (checkSomethingToDo). The files are checked by each
// job as it starts, unless --no-check.
FlashJob flashJobFor(const FlashOptions& options);

// The job the command line asks for: the settings file's (or the desktop program's defaults,
// working here), then what the command line gives.
JobOptions jobOptionsFor(const FlashOptions& options);

// Refuses, as a usage error, what the job would do nothing with: no file, erase or upload at
// all, and an upload range with nowhere to put the bytes.
void checkSomethingToDo(const JobOptions& job, const FlashOptions& options);

// The output mode -q and --json ask for.
OutputMode outputModeFor(const FlashOptions& options);

} // namespace quor
