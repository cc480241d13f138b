#pragma once
// Every operator option, its default and its key in QuorDownloader.ini. Owned by the window,
// edited by the pages, copied into the job at Start, written to the file once at shut-down.

#include <cstdint>
#include <string>
#include <vector>

namespace quor {

// How a key's value is read, for those who check a file before it is read.
enum class SettingsValueKind { Text, Number, Hex };

struct SettingsKey {
    const char* section;
    const char* key;
    SettingsValueKind kind;
};

// Every key the settings are read from, a list's count key among them (its entries are texts).
std::vector<SettingsKey> settingsKeys();

class DownloadSettings {
public:
    using FileList = std::vector<std::string>;

    void setDefaults();
    void loadSettings(const std::string& path);
    void saveSettings(const std::string& path) const;

    // Fields, in declaration order. The carried ones (startAddress, resetFlag, sendFF,
    // noTerminalData, cpuType, disableWarning, restrictDownloadPlace) have no reader besides
    // the file itself.
    std::string workingDir;
    int eraseObjects = 0;
    int eraseCustomization = 0;
    std::uint32_t startAddress = 0;
    int resetFlag = 0;
    int eraseWholeFlash = 0;
    int sendFF = 0;
    int noTerminalData = 0;
    int cpuType = 0;
    int uploadEnabled = 0;
    int uploadWhole = 0;
    std::string uploadDirectory;
    std::string uploadFileName;
    std::uint32_t uploadStartAddress = 0;
    std::uint32_t uploadSize = 0;
    int disableWarning = 0;
    int restrictDownloadPlace = 0;
    // Seconds a transfer may wait with no transfer completing before the job gives the
    // handset up (0: it waits for ever, as an operator at the desk expects).
    int inactivityTimeout = 0;
    // Whether a job reads the flash back after the downloads and compares it with what it wrote.
    int verifyAfterDownload = 0;
    // Job records: kept unless this is set, in recordsFile (empty: the station's default
    // history), and sent on to the shared server at recordsUrl when there is one.
    int noJobRecords = 0;
    std::string recordsFile;
    std::string recordsUrl;
    // Where a job reads the two boot files (empty: the program's current folder).
    std::string bootDir;
    // When usbCapture is set, each handset's USB transfers of a job go into a capture file of
    // their own in usbCaptureDir, for a bug report.
    int usbCapture = 0;
    std::string usbCaptureDir;
    // The desktop station flashes each handset as it arrives, with the options of the last Start.
    int flashOnArrival = 0;
    FileList workingDirHistory;
    FileList binFiles;
    FileList e2pFiles;
    FileList cusFiles;
    FileList nandFiles;
};

} // namespace quor
