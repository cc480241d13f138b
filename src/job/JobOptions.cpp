/*
 * Copies the download settings' file lists and their erase, upload and verify choices into the
 * options, one field at a time.
 */
#include "job/JobOptions.h"

#include "settings/DownloadSettings.h"

namespace quor {

// Fields the settings do not carry, such as bootDir, the timeout, the proofs, the pending check
// and jobId, keep their values.
void JobOptions::refreshFromSettings(const DownloadSettings& settings)
{
    workingDir = settings.workingDir;
    binFiles = settings.binFiles;
    e2pFiles = settings.e2pFiles;
    cusFiles = settings.cusFiles;
    nandFiles = settings.nandFiles;
    eraseObjects = settings.eraseObjects;
    eraseCustomization = settings.eraseCustomization;
    eraseWholeFlash = settings.eraseWholeFlash;
    uploadEnabled = settings.uploadEnabled;
    uploadWhole = settings.uploadWhole;
    uploadDirectory = settings.uploadDirectory;
    uploadFileName = settings.uploadFileName;
    uploadStartAddress = settings.uploadStartAddress;
    uploadSize = settings.uploadSize;
    verifyAfterDownload = settings.verifyAfterDownload;
}

} // namespace quor
