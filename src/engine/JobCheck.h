#pragma once
// Everything that can be found wrong with a job before the handset is touched, and the plan of
// what it would send. Each file the job would read is read once, the way the job reads it:
// packed images inflated (and dropped), parameter files compiled into nothing, customization
// records converted into nothing. A job that passes can still fail on the handset (an area
// too small, a flash too small), but never on a file it could have read first.

#include "engine/JobPlan.h"
#include "job/ImageProof.h"
#include "job/JobOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor {

enum class PlannedKind { Bootstrap, Downloader, Parameters, FlashBinary, Customization, FdiImage, NandImage };

// One file as the job would send it.
struct PlannedFile {
    PlannedKind kind = PlannedKind::FlashBinary;
    std::string name; // as listed (the boot files by their own names)
    std::string path; // full path of the file the job opens
    bool packed = false;
    std::optional<std::uint32_t> targetCode; // packed images
    std::uint64_t fileSize = 0;              // on disk
    // What goes to the handset: inflated for a packed image, converted for a customization
    // file, the parameter packets of a parameter file, without a flash binary's checksum word.
    // Unknown (0) for a file with a problem.
    std::uint64_t dataSize = 0;
    std::optional<std::uint32_t> address;  // first flash address, where it is fixed
    std::string area;                      // the flash area the handset places it in
    std::optional<std::size_t> parameters; // parameter files
    bool hasProblem = false;
    // Flash binaries and NAND images read whole without a problem: what the job sends them by.
    std::optional<ImageProof> proof;
};

// One thing that would stop the job: the file (full path) and why, in plain words.
struct JobProblem {
    std::string file;
    std::string reason;

    bool operator==(const JobProblem&) const = default;
};

// Two files of one job that write the same flash bytes; what stays there is the later one's.
// Not a problem: verify expects the later file there.
struct FileOverlap {
    std::string file; // as listed
    std::string later;
    std::uint32_t from = 0; // the first and the last address both write
    std::uint32_t to = 0;

    bool operator==(const FileOverlap&) const = default;
};

// "NAME overlaps LATER from 0x... to 0x...; LATER is written last".
std::string overlapText(const FileOverlap& overlap);

struct JobCheck {
    JobPlan steps;                 // the run's, which the files were read by
    std::vector<PlannedFile> plan; // in the order of the steps that send them
    std::vector<JobProblem> problems;
    // Between files whose addresses are known before the handset is asked (flash binaries and
    // FDI images; a customization area's place only the handset knows).
    std::vector<FileOverlap> overlaps;

    bool passed() const { return problems.empty(); }
    // The proofs of the images the check read whole, for the job's options.
    std::vector<ImageProof> proofs() const;
};

// Checks the job these options describe: the files each step of its plan reads, each once
// (a verify after the downloads compares the files they sent). The boot files are looked for
// where the job reads them: the options' boot folder, or the current folder.
JobCheck checkJob(const JobOptions& options);

// The paths of the files checkJob reads for these options, where it opens them: the boot files,
// then the listed files of each step (a file listed twice, twice).
std::vector<std::string> filesReadByCheck(const JobOptions& options);

// "bootstrap", "downloader", "EEPROM parameters", "flash binary", "customization",
// "FDI image", "NAND image".
const char* plannedKindName(PlannedKind kind);

} // namespace quor
