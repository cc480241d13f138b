#include "settings/SettingsLocation.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

TEST(SettingsLocation, BesideTheProgramWhenPossibleElseUserConfig)
{
    TempDir dir;
    const fs::path writable = dir.path() / "bin";
    const fs::path readOnly = dir.path() / "ro-bin";
    const fs::path readOnlyWithFile = dir.path() / "ro-bin-ini";
    fs::create_directories(writable);
    fs::create_directories(readOnly);
    fs::create_directories(readOnlyWithFile);
    dir.write("ro-bin-ini/QuorDownloader.ini", "[Download]\r\n");
    for (const fs::path& folder : {readOnly, readOnlyWithFile})
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        fs::path programDir;
        const char* xdg;
        std::string expected;
    };
    const std::string userConfig = "/home/op/.config/QuorDownloader/QuorDownloader.ini";
    const std::vector<Case> cases = {
        {"writable folder", writable, nullptr, (writable / "QuorDownloader.ini").string()},
        {"file already there", readOnlyWithFile, nullptr, (readOnlyWithFile / "QuorDownloader.ini").string()},
        {"read-only folder", readOnly, nullptr, userConfig},
        {"read-only folder, XDG set", readOnly, "/xdg", "/xdg/QuorDownloader/QuorDownloader.ini"},
        {"read-only folder, XDG relative", readOnly, "rel", userConfig},
        {"read-only folder, XDG empty", readOnly, "", userConfig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (root && c.programDir == readOnly)
            continue; // permissions do not bind root
        EXPECT_EQ(settingsFilePathFor(c.programDir.string(), c.xdg, "/home/op"), c.expected);
    }
}

TEST(SettingsLocation, EnsureFolderCreatesPrivateFolders)
{
    TempDir dir;
    const fs::path file = dir.path() / "config" / "QuorDownloader" / "QuorDownloader.ini";
    EXPECT_TRUE(ensureSettingsFolder(file.string()));
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(ensureSettingsFolder(file.string()));

    dir.write("plain", "x");
    EXPECT_FALSE(ensureSettingsFolder((dir.path() / "plain" / "QuorDownloader.ini").string()));
}

} // namespace
} // namespace quor::test
