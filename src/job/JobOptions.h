#pragma once
// The options the engine copies from the settings at Start, and what kind of job the
// front-end asks for.

#include "job/ImageProof.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quor {

class DownloadSettings;

enum class JobKind {
    Download,   // the whole sequence, then the verify pass when verifyAfterDownload is set
    VerifyOnly, // boot, flash information, flash management, then only the verify pass
};

struct JobOptions {
    std::string workingDir;
    int eraseObjects = 0;
    int eraseCustomization = 0;
    int eraseWholeFlash = 0;
    int uploadEnabled = 0;
    int uploadWhole = 0;
    std::string uploadDirectory;
    std::string uploadFileName;
    std::uint32_t uploadStartAddress = 0;
    std::uint32_t uploadSize = 0;
    std::vector<std::string> binFiles;
    std::vector<std::string> e2pFiles;
    std::vector<std::string> cusFiles;
    std::vector<std::string> nandFiles;
    int verifyAfterDownload = 0;
    // Not a setting: the front-end chooses it, and a refresh keeps it.
    JobKind kind = JobKind::Download;
    // Not a setting: the check's proofs of the images it read, which the downloads send by
    // (an image without one is proven by the job itself first). A refresh keeps them.
    std::vector<ImageProof> provenImages;

    // Workingdir, then the four lists in order (each cleared and refilled), then the rest.
    void refreshFromSettings(const DownloadSettings& settings);
};

} // namespace quor
