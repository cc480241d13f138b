/*
 * Copies the download settings a job needs into JobOptions, turning the settings' integer flags
 * into booleans and the timeout in seconds into a duration. The other two entry points first fill
 * a DownloadSettings with its defaults and, for a file, then overlay what the file holds.
 */
#include "request/SettingsRequest.h"

#include "settings/DownloadSettings.h"

#include <algorithm>

namespace quor {

JobOptions requestFromSettings(const DownloadSettings& settings)
{
    JobOptions options;
    options.workingDir = settings.workingDir;
    options.bootDir = settings.bootDir;
    options.binFiles = settings.binFiles;
    options.e2pFiles = settings.e2pFiles;
    options.cusFiles = settings.cusFiles;
    options.nandFiles = settings.nandFiles;
    options.eraseObjects = settings.eraseObjects != 0;
    options.eraseCustomization = settings.eraseCustomization != 0;
    options.eraseWholeFlash = settings.eraseWholeFlash != 0;
    options.uploadEnabled = settings.uploadEnabled != 0;
    options.uploadWhole = settings.uploadWhole != 0;
    options.uploadDirectory = settings.uploadDirectory;
    options.uploadFileName = settings.uploadFileName;
    options.uploadStartAddress = settings.uploadStartAddress;
    options.uploadSize = settings.uploadSize;
    // A negative timeout is clamped to 0 seconds.
    options.inactivityTimeout = std::chrono::seconds(std::max(0, settings.inactivityTimeout));
    options.verify = settings.verifyAfterDownload != 0;
    return options;
}

JobOptions defaultRequest()
{
    DownloadSettings settings;
    settings.setDefaults();
    return requestFromSettings(settings);
}

JobOptions requestFromSettingsFile(const std::string& path)
{
    DownloadSettings settings;
    settings.setDefaults();
    // When the file cannot be read, loadSettings returns early and the defaults above stay.
    settings.loadSettings(path);
    return requestFromSettings(settings);
}

} // namespace quor
