#pragma once
// What one run of a job is asked to do: everything the run reads, fixed at Start. A front-end
// builds it (the desktop program from its settings, quordl from its command line); the run
// never looks further.

#include "job/ImageProof.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quor {

class PendingCheck; // engine/PendingCheck.h

// The longest inactivity timeout a front-end takes: a day, far beyond any transfer of a working
// handset, small enough to stay an int of milliseconds wherever the value goes.
inline constexpr int kMaxInactivityTimeoutSeconds = 86400;

struct JobOptions {
    std::string workingDir;
    // Where the two boot files are read; empty: the process's current folder.
    std::string bootDir;
    bool eraseObjects = false;
    bool eraseCustomization = false;
    bool eraseWholeFlash = false; // when set, the two area erases are not done
    bool uploadEnabled = false;
    bool uploadWhole = false; // the whole flash instead of the range below
    std::string uploadDirectory;
    std::string uploadFileName;
    std::uint32_t uploadStartAddress = 0;
    std::uint32_t uploadSize = 0;
    std::vector<std::string> binFiles;
    std::vector<std::string> e2pFiles;
    std::vector<std::string> cusFiles;
    std::vector<std::string> nandFiles;
    // Whether the run changes the handset: the upload, the erases and the downloads. Without
    // it the run only reads (a verify of what the files would have written).
    bool download = true;
    // Whether the run ends by reading the flash back and comparing it with the files.
    bool verify = false;
    // How long a transfer may wait with none completing before the handset is given up
    // (zero: for ever).
    std::chrono::seconds inactivityTimeout{0};
    // The check's proofs of the images it read, which the downloads send by (an image without
    // one is proven by the job itself first).
    std::vector<ImageProof> provenImages;
    // A check of the files still being made while the handset boots: the run waits for its
    // verdict before it changes anything on the handset, ends there when the check refused the
    // files, and otherwise sends the images by the check's proofs.
    std::shared_ptr<const PendingCheck> pendingCheck;
    // The job's id, shared by everything that reports on it (its record, its JSON lines); made
    // at Start when the front-end gave none.
    std::string jobId;
};

// Whether the job does anything beyond booting the handset and reading its flash information:
// a file to program, an erase or an upload.
inline bool doesMoreThanBoot(const JobOptions& options)
{
    return !options.binFiles.empty() || !options.e2pFiles.empty() || !options.cusFiles.empty() ||
           !options.nandFiles.empty() || options.eraseWholeFlash || options.eraseObjects ||
           options.eraseCustomization || options.uploadEnabled;
}

} // namespace quor
