/*
 * Tests IniFile, a store of sections, keys and values kept as text in a settings file. Most tests
 * write a file into a TempDir, point the store at it with setPath and call readFile, then check
 * getValue and lastError. Others fill the store with setValue and compare serialize, or the bytes
 * writeFile leaves on disk. readFile and writeFile both act on the path last given to setPath. The
 * write tests also check that a failed write, whether from folder permissions or a file size
 * limit, leaves the old file byte for byte.
 */
#include "settings/IniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// Returns the store by value after a single read; EXPECT_TRUE records a failure without stopping,
// so one bad case does not end the table loop.
IniFile readText(const TempDir& dir, const std::string& text)
{
    IniFile ini;
    ini.setPath(dir.write("test.ini", text).string());
    EXPECT_TRUE(ini.readFile());
    return ini;
}

TEST(IniFileRead, LinesBecomeSectionsAndKeys)
{
    struct Case {
        const char* name;
        std::string text;
        std::string section;
        std::string key;
        std::string value;
    };
    // Each case reads one text and looks up one section, key and value. Trace of the no-equals
    // rule: " [Upload]" has no '=', so its first character, the space, is dropped and the rest
    // becomes a value under an empty key in the empty section. That is why the leading-blank case
    // expects "[Upload]" as a value rather than a section.
    const std::vector<Case> cases = {
        {"later duplicate wins", "[Download]\nWorking Dir=c:\\tmp\nWorking Dir=d:\n", "Download", "Working Dir", "d:"},
        {"brackets stripped all round", "[[Upload]]\nUpload=1\n", "Upload", "Upload", "1"},
        {"blank before bracket is a key line", " [Upload]\n", "", "", "[Upload]"},
        {"line without equals drops its first char", "[S]\nabc\n", "S", "", "bc"},
        {"key before any section", "top=1\n[S]\n", "", "top", "1"},
        {"no comment syntax", "[S]\n;x=1\n", "S", ";x", "1"},
        {"first equals splits", "[S]\na=b=c\n", "S", "a", "b=c"},
        {"CR before LF dropped", "[S]\r\na=b\r\n", "S", "a", "b"},
        {"only one CR dropped", "[S]\na=b\r\r\n", "S", "a", "b\r"},
        {"no trimming", "[S]\n a = b \n", "S", " a ", " b "},
        {"last line without LF", "[S]\na=b", "S", "a", "b"},
        {"empty brackets name the empty section", "[]\na=1\n", "", "a", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        IniFile ini = readText(dir, c.text);
        EXPECT_EQ(ini.getValue(c.section, c.key), c.value);
        // A successful read leaves lastError empty, so none of these quirks counts as an error.
        EXPECT_EQ(ini.lastError(), "");
    }
}

TEST(IniFileRead, VeryLongLineDoesNotEndTheRead)
{
    TempDir dir;
    // A line of 100000 characters ending in CRLF; the lines after it, including a new section,
    // must still be read.
    const std::string longValue(100000, 'x');
    IniFile ini = readText(dir, "[S]\nlong=" + longValue + "\r\nafter=1\r\n[T]\nlast=2\r\n");
    EXPECT_EQ(ini.getValue("S", "long"), longValue);
    EXPECT_EQ(ini.getValue("S", "after"), "1");
    EXPECT_EQ(ini.getValue("T", "last"), "2");
}

TEST(IniFileRead, AddsToWhatTheStoreHolds)
{
    TempDir dir;
    IniFile ini;
    // These entries are set before the read: readFile adds to the store instead of clearing it,
    // and a key the file also names takes the file's value.
    ini.setValue("S", "kept", "1", true);
    ini.setValue("S", "replaced", "old", true);
    ini.setPath(dir.write("a.ini", "[S]\nreplaced=new\n").string());
    ASSERT_TRUE(ini.readFile());
    EXPECT_EQ(ini.getValue("S", "kept"), "1");
    EXPECT_EQ(ini.getValue("S", "replaced"), "new");
}

TEST(IniFileRead, MissingOrUnopenableFile)
{
    TempDir dir;
    IniFile ini;
    ini.getValue("nowhere", "x"); // leaves a last error that a missing file must not replace
    ini.setPath((dir.path() / "absent.ini").string());
    // A missing file fails quietly, and lastError still holds the lookup error from before.
    EXPECT_FALSE(ini.readFile());
    EXPECT_EQ(ini.lastError(), kIniErrorNoSection);

    // A directory under the .ini name exists but cannot be read as a file, so this failure does
    // set kIniErrorOpen.
    fs::create_directory(dir.path() / "folder.ini");
    ini.setPath((dir.path() / "folder.ini").string());
    EXPECT_FALSE(ini.readFile());
    EXPECT_EQ(ini.lastError(), kIniErrorOpen);
}

TEST(IniFileValues, ErrorsNameSectionAsKeyAndKeyAsValue)
{
    IniFile ini;
    ini.setValue("Download", "Bin Files Number", "3", true);

    EXPECT_EQ(ini.getValueInt("Download", "Bin Files Number"), 3);
    EXPECT_EQ(ini.lastError(), "");
    // A missing section is reported as a missing key, and a missing key as a missing value; each
    // failed getter returns 0 or an empty string.
    EXPECT_EQ(ini.getValueInt("Missing", "Bin Files Number"), 0);
    EXPECT_EQ(ini.lastError(), "Unable to locate specified key.");
    EXPECT_EQ(ini.getValue("Download", "Missing"), "");
    EXPECT_EQ(ini.lastError(), "Unable to locate specified value.");
    // Success and setters leave the last error alone; names match case-sensitively.
    EXPECT_EQ(ini.getValue("Download", "Bin Files Number"), "3");
    // Section names match case-sensitively, so this creates a second section at index 1 after
    // "Download" at 0; the setter leaves the earlier value error in place.
    ini.setValue("download", "x", "1", true);
    EXPECT_EQ(ini.lastError(), "Unable to locate specified value.");
    EXPECT_EQ(ini.findSection("download"), 1);
    EXPECT_EQ(ini.findKey(0, "bin files number"), -1);
    // Section indexes outside the existing range, -1 or 7 with two sections, give -1 instead of
    // failing.
    EXPECT_EQ(ini.findKey(-1, "Bin Files Number"), -1);
    EXPECT_EQ(ini.findKey(7, "Bin Files Number"), -1);
}

TEST(IniFileValues, IntegerTextIsItsLeadingDecimalNumber)
{
    // Parsing skips leading blanks, takes an optional sign and decimal digits only, so "0x10"
    // stops at the x and yields 0. Values beyond int range clamp to INT_MAX or INT_MIN rather than
    // wrapping.
    const std::vector<std::pair<std::string, int>> cases = {
        {"3", 3},
        {"  -12abc", -12},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        IniFile ini;
        ini.setValue("S", "k", text, true);
        EXPECT_EQ(ini.getValueInt("S", "k"), expected);
    }
}

TEST(IniFileValues, SetWithoutCreateChangesNothingThatIsMissing)
{
    IniFile ini;
    ini.setValue("S", "a", "1", true);
    // A snapshot that proves the failed setters below add no empty section or key.
    const std::string before = ini.serialize();
    EXPECT_FALSE(ini.setValue("T", "a", "2", false));
    EXPECT_FALSE(ini.setValue("S", "b", "2", false));
    EXPECT_EQ(ini.findSection("T"), -1);
    EXPECT_EQ(ini.serialize(), before);
    EXPECT_TRUE(ini.setValue("S", "a", "3", false));
    EXPECT_TRUE(ini.setValueInt("S", "n", -5, true));
    // Each section is a bracket line and each key a name=value line, every line ends in CRLF, and
    // a blank CRLF line follows each section. The updated key a stays in place and the new key n
    // goes after it.
    EXPECT_EQ(ini.serialize(), "[S]\r\na=3\r\nn=-5\r\n\r\n");
}

TEST(IniFileWrite, ExactBytesSkipEmptySections)
{
    TempDir dir;
    IniFile ini;
    ini.setPath((dir.path() / "out.ini").string());
    ini.setValue("Download", "Bin Files Number", "2", true);
    ini.setValue("Advanced", "x", "1", true);
    // This key in the empty-named section is created after the other two sections, and it is
    // written last under "[]": sections come out in creation order whatever their name.
    ini.setValue("", "top", "v", true);
    IniFile empty; // sections without keys only arise through reading "[Name]" alone
    // Reading this leaves [Advanced] with no keys; the expected bytes of empty-section.ini show
    // that writeFile omits such a section entirely.
    empty.setPath(dir.write("in.ini", "[Download]\nBin Files Number=2\n[Advanced]\n").string());
    ASSERT_TRUE(empty.readFile());
    empty.setPath((dir.path() / "empty-section.ini").string());

    ASSERT_TRUE(ini.writeFile());
    ASSERT_TRUE(empty.writeFile());
    EXPECT_EQ(readFileText(dir.path() / "out.ini"), "[Download]\r\nBin Files Number=2\r\n\r\n"
                                                    "[Advanced]\r\nx=1\r\n\r\n"
                                                    "[]\r\ntop=v\r\n\r\n");
    EXPECT_EQ(readFileText(dir.path() / "empty-section.ini"), "[Download]\r\nBin Files Number=2\r\n\r\n");
}

TEST(IniFileWrite, ReplacesTheWholeFileAndKeepsItsPermissions)
{
    TempDir dir;
    // A 5000-byte old file, longer than the new content, so any leftover tail would show in the
    // comparison.
    const fs::path file = dir.write("keep.ini", std::string(5000, 'z'));
    // Mode 0640 rather than the default, so the check below shows that writeFile carries the old
    // file's permissions over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    IniFile ini;
    ini.setPath(file.string());
    ini.setValue("S", "a", "1", true);
    ASSERT_TRUE(ini.writeFile());

    EXPECT_EQ(readFileText(file), "[S]\r\na=1\r\n\r\n");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // After the write, the folder must hold keep.ini and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "temporary left";
}

TEST(IniFileWrite, FailureLeavesTheOldFileIntact)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    const std::string old = "[Download]\r\nWorking Dir=/old\r\n\r\n";
    const fs::path file = folder / "QuorDownloader.ini";
    dir.write("locked/QuorDownloader.ini", old);
    // The folder becomes read and search only, so no new file can be created in it, although the
    // old file itself is still writable.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    IniFile ini;
    ini.setPath(file.string());
    ini.setValue("Download", "Working Dir", "/new", true);
    EXPECT_FALSE(ini.writeFile());
    // The old bytes remain, so the failed write did not change the file in place.
    EXPECT_EQ(readFileText(file), old);
    // Still one entry: nothing was left beside the old file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A parent folder that does not exist also makes writeFile return false.
    ini.setPath((dir.path() / "no-such-folder" / "x.ini").string());
    EXPECT_FALSE(ini.writeFile());
}

// A disk that fills up halfway through the write: unlike permissions, this binds root too.
TEST(IniFileWrite, FullDiskLeavesTheOldFileIntact)
{
    TempDir dir;
    const std::string old = "[Download]\r\nWorking Dir=/old\r\n\r\n";
    const fs::path file = dir.path() / "QuorDownloader.ini";
    dir.write("QuorDownloader.ini", old);

    IniFile ini;
    ini.setPath(file.string());
    ini.setValue("Download", "Working Dir", "/a/much/longer/folder/than/the/limit/allows", true);

    // The process may then write files no larger than 16 bytes, less than the new content, so the
    // write fails partway through.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are restored right after the call and before any assertion, so a
    // failing check cannot leave the process capped at 16 bytes or ignoring SIGXFSZ.
    const bool written = ini.writeFile();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    // The old file is already longer than 16 bytes, yet it is unchanged.
    EXPECT_EQ(readFileText(file), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "temporary left";
}

} // namespace
} // namespace quor::test
