/*
 * Exercises loading and saving of DownloadSettings as an INI file, plus the 32-bit hex helpers the
 * file's addresses use. A load runs setDefaults and then loadSettings. When the file is absent the
 * defaults stay, but a file that exists resets every key it lacks to empty or zero. saveSettings
 * writes known keys in a fixed order with CRLF line endings and a blank line after each section.
 * It leaves out lists that are empty and optional keys that are unset. ScopedEnv pins HOME for the
 * defaults that depend on it, and saveToText returns the exact bytes written so tests can compare
 * whole text.
 */
#include "settings/DownloadSettings.h"

#include "base/HexNumber.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is kept before overwriting so the destructor can restore it. A variable that
    // did not exist before is unset again rather than left as an empty string.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the caller's pointer is stored, so the name must outlive the object; the string
    // literals passed here do.
    const char* name_;
    // Empty when the variable was absent at construction.
    std::optional<std::string> old_;
};

// Follows the program's order: defaults first, then the file over them, so keys the file lacks
// show whatever loadSettings does with them.
DownloadSettings loadFrom(const TempDir& dir, const std::string& text)
{
    DownloadSettings settings;
    settings.setDefaults();
    settings.loadSettings(dir.write("QuorDownloader.ini", text).string());
    return settings;
}

// Saves to saved.ini in the folder and reads it back whole, CRLF endings included.
std::string saveToText(const DownloadSettings& settings, const TempDir& dir)
{
    const fs::path file = dir.path() / "saved.ini";
    settings.saveSettings(file.string());
    return readFileText(file);
}

TEST(DownloadSettings, DefaultsWithoutAFileAndTheirExactFile)
{
    TempDir dir;
    // Pinning HOME makes the home-based defaults predictable: with no file, both the working
    // folder and the upload folder come from it.
    ScopedEnv home("HOME", "/home/operator");
    DownloadSettings settings;
    settings.setDefaults();
    settings.loadSettings((dir.path() / "absent.ini").string());

    EXPECT_EQ(settings.workingDir, "/home/operator");
    EXPECT_EQ(settings.uploadDirectory, "/home/operator");
    EXPECT_EQ(settings.uploadFileName, "Upload.bin");
    EXPECT_EQ(settings.uploadWhole, 1);
    EXPECT_EQ(settings.uploadSize, 0x00200000u);
    EXPECT_TRUE(settings.binFiles.empty());

    // The exact text fixes the key order, eight-digit 0x hex for addresses and sizes, and a blank
    // line closing each section. An empty file list writes no count key, and unset optional keys
    // such as Verify After Download or Inactivity Timeout do not appear.
    EXPECT_EQ(saveToText(settings, dir), "[Download]\r\n"
                                         "Working Dir=/home/operator\r\n"
                                         "Erase Objects=0\r\n"
                                         "Erase Customization Files=0\r\n"
                                         "Start Address=0x00000000\r\n"
                                         "Reset=0\r\n"
                                         "CPU Type=0\r\n"
                                         "Erase Whole FLASH=0\r\n"
                                         "\r\n"
                                         "[Advanced]\r\n"
                                         "Send FF=0\r\n"
                                         "Do Not Send Terminal Data=0\r\n"
                                         "Upload=0\r\n"
                                         "Upload Whole=1\r\n"
                                         "Upload File Directory=/home/operator\r\n"
                                         "Upload File Name=Upload.bin\r\n"
                                         "Upload Start Address=0x00000000\r\n"
                                         "Upload Size=0x00200000\r\n"
                                         "Disable Warning=0\r\n"
                                         "Restrict Download Place=0\r\n"
                                         "\r\n");
}

// Unlike an absent file, a file holding only Working Dir clears everything else, even though
// setDefaults ran first: uploadWhole drops from 1 to 0 and the upload file name becomes empty.
TEST(DownloadSettings, AbsentKeysOfAnExistingFileLoadEmptyNotDefaults)
{
    TempDir dir;
    const DownloadSettings settings = loadFrom(dir, "[Download]\r\nWorking Dir=/w\r\n");
    EXPECT_EQ(settings.workingDir, "/w");
    EXPECT_EQ(settings.uploadWhole, 0);
    EXPECT_EQ(settings.uploadFileName, "");
    EXPECT_EQ(settings.uploadDirectory, "");
    EXPECT_EQ(settings.uploadSize, 0u);
    EXPECT_EQ(settings.verifyAfterDownload, 0);
    // Records are kept, in the default history, and sent nowhere.
    EXPECT_EQ(settings.noJobRecords, 0);
    EXPECT_EQ(settings.recordsFile, "");
    EXPECT_EQ(settings.recordsUrl, "");
    EXPECT_EQ(saveToText(settings, dir).find("Job Records"), std::string::npos);
    // Boot files from the current folder, no capture; a file saved so reads as it always did.
    EXPECT_EQ(settings.bootDir, "");
    EXPECT_EQ(settings.usbCapture, 0);
    EXPECT_EQ(settings.usbCaptureDir, "");
    // Each optional key left at zero or empty is dropped from the saved text.
    for (const char* key : {"Boot Files", "USB Capture"})
        EXPECT_EQ(saveToText(settings, dir).find(key), std::string::npos) << key;
}

// The single find checks that the lists are written as one block after Working Dir: the history
// comes first, then bin, e2p, cus and nand files. Each list is written as a count key followed by
// its "#i" entries, and Erase Objects follows the block.
TEST(DownloadSettings, EveryListRoundTripsInOrderUnderItsOwnKeys)
{
    TempDir dir;
    DownloadSettings settings;
    settings.workingDir = "/w";
    settings.workingDirHistory = {"/w", "/v"};
    settings.binFiles = {"a.bin"};
    settings.e2pFiles = {"p.e2p"};
    settings.cusFiles = {"c.cus", "d.fdi"};
    settings.nandFiles = {"n.bin"};
    const std::string text = saveToText(settings, dir);
    EXPECT_NE(text.find("Working Dir=/w\r\nWorking Dirs Number=2\r\nWorking Dir #0=/w\r\nWorking Dir #1=/v\r\n"
                        "Bin Files Number=1\r\nBin File #0=a.bin\r\nE2p Files Number=1\r\nE2p File #0=p.e2p\r\n"
                        "Cus Files Number=2\r\nCus File #0=c.cus\r\nCus File #1=d.fdi\r\n"
                        "Nand Files Number=1\r\nNand File #0=n.bin\r\nErase Objects=0\r\n"),
              std::string::npos)
        << text;

    const DownloadSettings loaded = loadFrom(dir, text);
    EXPECT_EQ(loaded.workingDirHistory, settings.workingDirHistory);
    EXPECT_EQ(loaded.binFiles, settings.binFiles);
    EXPECT_EQ(loaded.e2pFiles, settings.e2pFiles);
    EXPECT_EQ(loaded.cusFiles, settings.cusFiles);
    EXPECT_EQ(loaded.nandFiles, settings.nandFiles);
}

TEST(DownloadSettings, ListLengthFollowsItsCount)
{
    struct Case {
        std::string count;
        std::size_t expected;
    };
    // The count alone sets the length. A negative or non-numeric count gives an empty list, and
    // 2000000000 is capped at 10000 entries.
    const std::vector<Case> cases = {{"3", 3}, {"0", 0}, {"-2", 0}, {"abc", 0}, {"2000000000", 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TempDir dir;
        const DownloadSettings settings =
            loadFrom(dir, "[Download]\r\nBin Files Number=" + c.count + "\r\nBin File #0=first.bin\r\n");
        ASSERT_EQ(settings.binFiles.size(), c.expected);
        // With a count of 3 but only entry #0 present, entries #1 and #2 load as empty strings,
        // and the save writes them back as empty entries so the count stays 3.
        if (c.expected == 3) {
            EXPECT_EQ(settings.binFiles, (DownloadSettings::FileList{"first.bin", "", ""}));
            EXPECT_NE(saveToText(settings, dir)
                          .find("Bin Files Number=3\r\nBin File #0=first.bin\r\nBin File #1=\r\nBin File #2=\r\n"),
                      std::string::npos);
        }
    }
}

TEST(DownloadSettings, ValuesSurviveLoadAndSaveInTheirFormats)
{
    struct Case {
        std::string section;
        std::string key;
        std::string text;    // as the file holds it
        std::string written; // as the save writes it back
    };
    // Hex keys read bare digits as hex, so "100" becomes 0x100; unreadable text such as "none"
    // becomes 0, and 0x123456789 saturates to 0xFFFFFFFF. Integer keys such as Reset keep 5 and -3
    // as written. String values keep their leading and trailing blanks.
    const std::vector<Case> cases = {
        {"Advanced", "Upload Start Address", "0x80000000", "0x80000000"},
        {"Advanced", "Upload Size", "none", "0x00000000"},
        {"Download", "Start Address", "100", "0x00000100"},
        {"Advanced", "Upload Size", "0x123456789", "0xFFFFFFFF"},
        {"Download", "Reset", "5", "5"},
        {"Download", "Erase Whole FLASH", "2", "2"},
        {"Advanced", "Restrict Download Place", "-3", "-3"},
        {"Download", "Working Dir", " /with blanks ", " /with blanks "},
        {"Advanced", "Verify After Download", "1", "1"},
        {"Advanced", "Verify After Download", "2", "2"},
        {"Advanced", "No Job Records", "1", "1"},
        {"Advanced", "Job Records File", "/srv/records.sqlite3", "/srv/records.sqlite3"},
        {"Advanced", "Job Records URL", "postgresql://quor@db/records", "postgresql://quor@db/records"},
        {"Advanced", "Boot Files Folder", "/srv/boot files", "/srv/boot files"},
        {"Advanced", "USB Capture", "1", "1"},
        {"Advanced", "USB Capture Folder", "/tmp/captures", "/tmp/captures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.text);
        TempDir dir;
        const DownloadSettings settings = loadFrom(dir, "[" + c.section + "]\r\n" + c.key + "=" + c.text + "\r\n");
        // The leading CRLF makes the match cover the whole key name, so "Start Address" cannot
        // match inside the "Upload Start Address" line.
        EXPECT_NE(saveToText(settings, dir).find("\r\n" + c.key + "=" + c.written + "\r\n"), std::string::npos);
    }
}

// The inactivity timeout is off unless the file sets it, and a file that never had the key is
// written back without it.
TEST(DownloadSettings, InactivityTimeoutIsOffUnlessSetAndWrittenOnlyWhenSet)
{
    struct Case {
        std::string line; // in [Advanced]; empty: no such key
        int seconds;
        std::string written; // the key's line in the saved file, empty when absent
    };
    // A zero, negative or non-numeric value all load as 0 and, like a missing key, are not written
    // back.
    const std::vector<Case> cases = {
        {"", 0, ""},
        {"Inactivity Timeout=30", 30, "Inactivity Timeout=30"},
        {"Inactivity Timeout=0", 0, ""},
        {"Inactivity Timeout=-5", 0, ""},
        {"Inactivity Timeout=soon", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        const DownloadSettings settings = loadFrom(dir, "[Advanced]\r\nUpload=0\r\n" + c.line + "\r\n");
        EXPECT_EQ(settings.inactivityTimeout, c.seconds);
        const std::string saved = saveToText(settings, dir);
        if (c.written.empty())
            EXPECT_EQ(saved.find("Inactivity Timeout"), std::string::npos);
        else
            EXPECT_NE(saved.find("Restrict Download Place=0\r\n" + c.written + "\r\n"), std::string::npos);
    }
}

// Unknown keys inside a known section, and whole unknown sections, are dropped on save. The
// missing config/QuorDownloader folders are created before writing.
TEST(DownloadSettings, SaveDropsWhatItDoesNotKnowAndCreatesItsFolder)
{
    TempDir dir;
    DownloadSettings settings = loadFrom(dir, "[Download]\r\nWorking Dir=/w\r\nStray=1\r\n[Other]\r\nx=1\r\n");
    const fs::path file = dir.path() / "config" / "QuorDownloader" / "QuorDownloader.ini";
    settings.saveSettings(file.string());
    const std::string text = readFileText(file);
    EXPECT_EQ(text.find("Stray"), std::string::npos);
    EXPECT_EQ(text.find("[Other]"), std::string::npos);
    // rfind with start position 0 works as a starts-with check on the saved text.
    EXPECT_EQ(text.rfind("[Download]\r\nWorking Dir=/w\r\n", 0), 0u);
}

TEST(HexNumber, ParsesAsTheSettingsFileWritesAndHandEditsIt)
{
    // Parsing skips leading blanks and a sign, reads digits as hex whether or not they carry an 0x
    // or 0X prefix, and stops at the first non-hex character, so "12g4" gives 0x12. No digits
    // gives 0. A minus sign negates modulo 2^32, so "-0x10" gives 0xFFFFFFF0. A value beyond 32
    // bits saturates to 0xFFFFFFFF, even when negated, while leading zeros do not count toward the
    // overflow.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"0x00200000", 0x00200000},
        {"100", 0x100},
        {"0X1f", 0x1F},
        {"  +0x10", 0x10},
        {"\t7fffffff", 0x7FFFFFFF},
        {"12g4", 0x12},
        {"0x", 0},
        {"0xg", 0},
        {"", 0},
        {"zz", 0},
        {"-1", 0xFFFFFFFF},
        {"-0x10", 0xFFFFFFF0},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"100000000", 0xFFFFFFFF},
        {"-100000000", 0xFFFFFFFF},
        {"0x00000000000000001", 1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseHex32(text), expected);
    }
    // Formatting always pads to eight upper-case hex digits after 0x.
    EXPECT_EQ(formatHex32(0x00200000), "0x00200000");
    EXPECT_EQ(formatHex32(0xABCDEF01), "0xABCDEF01");
}

} // namespace
} // namespace quor::test
