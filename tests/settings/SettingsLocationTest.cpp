/*
 * Tests the choice of settings file path from a SettingsSearch, a plain record of the program
 * folder, install prefixes, XDG_CONFIG_HOME, home folders and user id. A case table builds folders
 * under a TempDir: writable, read-only, under a prefix, beside one, or reached through a symlink.
 * It checks whether the file lands beside the program or under home/.config/QuorDownloader.
 * Further tests cover root running with another user's HOME, and the creation of the private
 * settings folder.
 */
#include "settings/SettingsLocation.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// The owner given to the user's folders when the test runs as root, so that they belong to another
// account.
constexpr uid_t kNobody = 65534;

TEST(SettingsLocation, BesideAPortableCopyElseInTheUserConfigFolder)
{
    TempDir dir;
    const fs::path own = dir.path() / "tools";
    const fs::path prefix = dir.path() / "prefix";
    const fs::path installed = prefix / "bin";
    const fs::path installedWithFile = dir.path() / "prefix/share/kept";
    const fs::path sibling = dir.path() / "prefix2/bin"; // beside the prefix, not in it
    const fs::path readOnly = dir.path() / "ro-bin";
    for (const fs::path& folder : {own, installed, installedWithFile, sibling, readOnly})
        fs::create_directories(folder);
    dir.write("prefix/share/kept/QuorDownloader.ini", "[Download]\r\n");
    // Naming the prefix through this link must still put the installed folder inside it.
    fs::create_directory_symlink(prefix, dir.path() / "linked-prefix");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        fs::path programDir;
        std::vector<std::string> prefixes;
        const char* xdg;
        uid_t user;
        std::string expected; // empty: the user config folder
    };
    const uid_t me = ::geteuid();
    // The expected path for every case that falls back to the user config folder: home plus
    // /.config/QuorDownloader/QuorDownloader.ini.
    const std::string userConfig = "/home/op/.config/QuorDownloader/QuorDownloader.ini";
    // The prefix2/bin folder starts with the text of the prefix but is not inside it, so its file
    // stays beside the program. A prefix of / is ignored rather than covering every folder. A
    // settings file that already sits beside an installed program is reused. XDG_CONFIG_HOME
    // counts only when it is absolute and non-empty.
    const std::vector<Case> cases = {
        {"own writable folder", own, {prefix.string()}, nullptr, me, (own / kSettingsFileName).string()},
        {"under the install prefix, though owned and writable", installed, {prefix.string()}, nullptr, me, ""},
        {"prefix with a trailing separator", installed, {prefix.string() + "/"}, nullptr, me, ""},
        {"prefix reached through a link", installed, {(dir.path() / "linked-prefix").string()}, nullptr, me, ""},
        {"a file already beside an installed program",
         installedWithFile,
         {prefix.string()},
         nullptr,
         me,
         (installedWithFile / kSettingsFileName).string()},
        {"a folder beside the prefix", sibling, {prefix.string()}, nullptr, me, (sibling / kSettingsFileName).string()},
        {"a prefix of / is no prefix", own, {"/"}, nullptr, me, (own / kSettingsFileName).string()},
        {"folder of another user", own, {}, nullptr, me + 1, ""},
        {"read-only folder", readOnly, {}, nullptr, me, ""},
        {"XDG_CONFIG_HOME set", installed, {prefix.string()}, "/xdg", me, "/xdg/QuorDownloader/QuorDownloader.ini"},
        {"XDG_CONFIG_HOME relative", installed, {prefix.string()}, "rel", me, ""},
        {"XDG_CONFIG_HOME empty", installed, {prefix.string()}, "", me, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (root && c.programDir == readOnly)
            continue; // permissions do not bind root
        SettingsSearch search;
        search.programDir = c.programDir.string();
        // xdgConfigHome is a pointer, so nullptr and an empty string are separate cases in the
        // table.
        search.xdgConfigHome = c.xdg;
        search.home = "/home/op";
        // user is compared with the folder's owner, so me + 1 makes the own folder belong to
        // someone else.
        search.user = c.user;
        search.installPrefixes = c.prefixes;
        EXPECT_EQ(settingsFilePathFor(search), c.expected.empty() ? userConfig : c.expected);
    }
}

TEST(SettingsLocation, RootNeverWritesIntoAnotherUsersHome)
{
    TempDir dir;
    const fs::path userHome = dir.path() / "home/op";
    fs::create_directories(userHome / ".config");
    // Root's own folders are root's; the user's home is someone else's.
    if (::geteuid() == 0) {
        // As root, the freshly made folders would be root's own, so they are handed to kNobody;
        // for any other user they are already not owned by user 0.
        for (const fs::path& folder : {userHome, userHome / ".config"})
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
    SettingsSearch search;
    search.programDir = "/usr/bin";
    search.home = userHome.string(); // sudo kept the caller's HOME
    // accountHome is the account's own home, which is used when home belongs to someone else.
    search.accountHome = "/root";
    search.user = 0;
    search.installPrefixes = {"/usr"};
    // With user 0 and a home owned by another account, the path moves under accountHome.
    EXPECT_EQ(settingsFilePathFor(search), "/root/.config/QuorDownloader/QuorDownloader.ini");

    // Also when the user's configuration folder is the one named.
    const std::string userConfig = (userHome / ".config").string();
    // userConfig must outlive the search, since xdgConfigHome keeps only the pointer from c_str.
    search.xdgConfigHome = userConfig.c_str();
    EXPECT_EQ(settingsFilePathFor(search), "/root/.config/QuorDownloader/QuorDownloader.ini");

    // Root's own home, or a folder that does not exist yet under root's, is used as is.
    search.xdgConfigHome = nullptr;
    search.home = "/root";
    EXPECT_EQ(settingsFilePathFor(search), "/root/.config/QuorDownloader/QuorDownloader.ini");
}

TEST(SettingsLocation, EnsureFolderCreatesPrivateFolders)
{
    TempDir dir;
    const fs::path file = dir.path() / "config" / "QuorDownloader" / "QuorDownloader.ini";
    // Creates the missing config and QuorDownloader folders.
    EXPECT_TRUE(ensureSettingsFolder(file.string()));
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    // The folder that holds the file gets mode 0700.
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    // A second call on the existing folder still succeeds.
    EXPECT_TRUE(ensureSettingsFolder(file.string()));

    dir.write("plain", "x");
    // A regular file standing where a folder is needed makes the call fail.
    EXPECT_FALSE(ensureSettingsFolder((dir.path() / "plain" / "QuorDownloader.ini").string()));
}

} // namespace
} // namespace quor::test
