/*
 * Checks how DownloadSettings turn into the JobOptions a download job runs with.
 * requestFromSettings copies paths, upload values and file lists unchanged, reads each integer
 * flag as on when it is nonzero, and turns the timeout count into seconds, with a negative count
 * giving zero. defaultRequest gives the desktop program's starting values. requestFromSettingsFile
 * falls back to those values when the file is absent, and reads a present file the way
 * DownloadSettings loads it.
 */
#include "request/SettingsRequest.h"

#include "settings/DownloadSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// Each flag gets a different nonzero value, so the test shows that any nonzero count turns an
// option on, not just 1.
TEST(SettingsRequest, TakesEveryOptionTheJobReads)
{
    DownloadSettings settings;
    settings.workingDir = "/work/dir";
    settings.bootDir = "/boot/files";
    settings.eraseObjects = 1;
    settings.eraseCustomization = 2; // any number but 0 is set, as the file keeps it
    settings.eraseWholeFlash = 3;
    settings.uploadEnabled = 4;
    settings.uploadWhole = 5;
    settings.uploadDirectory = "/up";
    settings.uploadFileName = "Upload.bin";
    settings.uploadStartAddress = 0x01000000;
    settings.uploadSize = 0x20000;
    settings.binFiles = {"a.bin", "b.bin"};
    settings.e2pFiles = {"p.e2p"};
    settings.cusFiles = {"c.cus", "mmi.fdi"};
    settings.nandFiles = {"n.img"};
    settings.verifyAfterDownload = 6;
    settings.inactivityTimeout = 7;

    const JobOptions o = requestFromSettings(settings);

    EXPECT_EQ(o.workingDir, "/work/dir");
    EXPECT_EQ(o.bootDir, "/boot/files");
    EXPECT_EQ((std::vector<bool>{o.eraseObjects, o.eraseCustomization, o.eraseWholeFlash, o.uploadEnabled,
                                 o.uploadWhole, o.verify, o.download}),
              std::vector<bool>(7, true));
    EXPECT_EQ(o.uploadDirectory, "/up");
    EXPECT_EQ(o.uploadFileName, "Upload.bin");
    EXPECT_EQ(o.uploadStartAddress, 0x01000000u);
    EXPECT_EQ(o.uploadSize, 0x20000u);
    EXPECT_EQ(o.binFiles, (Texts{"a.bin", "b.bin"}));
    EXPECT_EQ(o.e2pFiles, Texts{"p.e2p"});
    EXPECT_EQ(o.cusFiles, (Texts{"c.cus", "mmi.fdi"}));
    EXPECT_EQ(o.nandFiles, Texts{"n.img"});
    EXPECT_EQ(o.inactivityTimeout, 7s);
    // No field of DownloadSettings feeds provenImages, so a request built from settings always
    // starts with it empty.
    EXPECT_TRUE(o.provenImages.empty());
}

// The flags are left as a plain DownloadSettings holds them before setDefaults or a load, which
// the expectations show to be 0.
TEST(SettingsRequest, FlagsAtZeroAndATimeoutBelowZeroAreOff)
{
    DownloadSettings settings;
    settings.inactivityTimeout = -5;

    const JobOptions o = requestFromSettings(settings);

    EXPECT_EQ((std::vector<bool>{o.eraseObjects, o.eraseCustomization, o.eraseWholeFlash, o.uploadEnabled,
                                 o.uploadWhole, o.verify}),
              std::vector<bool>(6, false));
    // A negative count is clamped to zero seconds, which is the same as having no timeout.
    EXPECT_EQ(o.inactivityTimeout, 0s);
}

// quordl without --settings starts where the desktop program starts without a file; a file
// gives what the desktop program would load from it.
TEST(SettingsRequest, TheDefaultsAreTheDesktopProgramsAndAFileIsReadAsItReadsIt)
{
    const TempDir dir;
    // defaultRequest starts from the same values setDefaults writes, such as a whole-flash upload
    // of 0x00200000 bytes to Upload.bin.
    const JobOptions defaults = defaultRequest();
    EXPECT_TRUE(defaults.uploadWhole);
    EXPECT_EQ(defaults.uploadSize, 0x00200000u);
    EXPECT_EQ(defaults.uploadFileName, "Upload.bin");
    EXPECT_FALSE(defaults.uploadEnabled);
    // A missing file gives the defaults, shown here through uploadSize.
    EXPECT_EQ(requestFromSettingsFile((dir.path() / "absent.ini").string()).uploadSize, defaults.uploadSize);

    // The file uses CRLF line endings and the section and key names that saveSettings writes.
    const auto file = dir.write("QuorDownloader.ini", std::string("[Download]\r\nWorking Dir=/images\r\n"
                                                                  "Bin Files Number=1\r\nBin File #0=a.bin\r\n"
                                                                  "[Advanced]\r\nUpload Whole=0\r\n"
                                                                  "Inactivity Timeout=12\r\n"
                                                                  "Verify After Download=1\r\n"));
    const JobOptions loaded = requestFromSettingsFile(file.string());
    EXPECT_EQ(loaded.workingDir, "/images");
    EXPECT_EQ(loaded.binFiles, Texts{"a.bin"});
    EXPECT_FALSE(loaded.uploadWhole);
    EXPECT_EQ(loaded.uploadSize, 0u) << "a key the file lacks is read as 0, not as the default";
    EXPECT_EQ(loaded.inactivityTimeout, 12s);
    EXPECT_TRUE(loaded.verify);
}

} // namespace
} // namespace quor::test
