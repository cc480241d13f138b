// Where an installed program keeps its settings: in the user's configuration folder, never
// beside itself, also when root runs it (root may write the program's folder); a portable copy
// in the user's own folder, or one with a settings file beside it, keeps them beside itself.
// The probe program applies the desktop program's rule from a copy placed in such a tree: run
// as an ordinary user (as root the probe runs as nobody), or as root from the system's own
// program folder, with a scratch folder mounted over it in a mount namespace of its own.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropRoot = 125;
constexpr int kCannotExec = 126;
constexpr int kNoMountNamespace = 124;

struct ProbeResult {
    int status = -1;
    std::string output;
};

// How the probe is started: as an unprivileged user, or as root with `mountedFolder` mounted
// over `systemFolder` (the probe is then run from there).
struct ProbeStart {
    fs::path mountedFolder;
    fs::path systemFolder;
    std::string argument;
};

// Runs program with exactly env and returns its first output line.
ProbeResult runProbe(const fs::path& program, const std::map<std::string, std::string>& env, const ProbeStart& how = {})
{
    std::vector<std::string> envText;
    for (const auto& [key, value] : env)
        envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string path = how.systemFolder.empty() ? program.string() : (how.systemFolder / program.filename()).string();
    std::string argument = how.argument;
    char* argv[] = {path.data(), argument.empty() ? nullptr : argument.data(), nullptr};

    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (!how.systemFolder.empty()) {
            // Private mounts: the system's folder changes for this process alone.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(how.mountedFolder.c_str(), how.systemFolder.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kNoMountNamespace);
        } else if (::geteuid() == 0 &&
                   (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(kCannotDropRoot);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(kCannotExec);
    }
    ::close(out[1]);
    ProbeResult result;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.output = result.output.substr(0, result.output.find('\n'));
    return result;
}

// <root>/<binDir>/<probe> with the folder's mode set last, so that a read-only folder can
// still be filled first.
fs::path placeProbe(const fs::path& root, const std::string& binDir, fs::perms mode, bool withSettingsFile)
{
    const fs::path bin = root / binDir;
    fs::create_directories(bin);
    const fs::path probe = bin / "quordownloader";
    fs::copy_file(QUOR_SETTINGS_PATH_PROBE, probe);
    if (withSettingsFile)
        std::ofstream(bin / "QuorDownloader.ini") << "[Download]\r\n";
    for (fs::path folder = bin; folder != root; folder = folder.parent_path())
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(bin, mode);
    return probe;
}

// Gives the owner write access again before the scratch folder is removed.
struct WritableAgain {
    std::vector<fs::path> folders;
    ~WritableAgain()
    {
        std::error_code ignored;
        for (const fs::path& folder : folders)
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
};

TEST(InstalledSettingsLocation, ReadOnlyProgramFolderUsesTheUserConfigFolder)
{
    TempDir dir;
    const WritableAgain cleanup{{dir.path() / "usr/bin", dir.path() / "kept/usr/bin"}};
    // The probe runs as nobody when we are root: it must reach its folder.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const fs::path installed = placeProbe(dir.path(), "usr/bin", readOnly, false);
    const fs::path keptBeside = placeProbe(dir.path(), "kept/usr/bin", readOnly, true);
    const fs::path portable = placeProbe(dir.path(), "portable", fs::perms::all, false);
    // A portable copy sits in its user's own folder.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(portable.parent_path().c_str(), kNobody, kNobody), 0);
    }

    struct Case {
        const char* name;
        fs::path program;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"installed, XDG_CONFIG_HOME set",
         installed,
         {{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/xdg/op"}},
         "/xdg/op/QuorDownloader/QuorDownloader.ini"},
        {"installed, XDG_CONFIG_HOME unset",
         installed,
         {{"HOME", "/home/op"}},
         "/home/op/.config/QuorDownloader/QuorDownloader.ini"},
        {"installed, a settings file already beside it",
         keptBeside,
         {{"HOME", "/home/op"}},
         (keptBeside.parent_path() / "QuorDownloader.ini").string()},
        {"portable copy in a writable folder",
         portable,
         {{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/xdg/op"}},
         (portable.parent_path() / "QuorDownloader.ini").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeResult result = runProbe(c.program, c.env);
        if (result.status == kCannotDropRoot || (result.status == kCannotExec && ::geteuid() == 0))
            GTEST_SKIP() << "cannot run the probe as an ordinary user here (status " << result.status << ")";
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST(InstalledSettingsLocation, RootRunningTheInstalledProgramSavesIntoItsConfigFolder)
{
    const fs::path systemFolder = "/usr/local/bin"; // under the install prefix and under /usr
    if (::geteuid() != 0 || !fs::is_directory(systemFolder))
        GTEST_SKIP() << "needs root and " << systemFolder;
    TempDir dir;
    const fs::path bin = dir.path() / "bin"; // root's, and writable by root
    fs::create_directories(bin);
    fs::copy_file(QUOR_SETTINGS_PATH_PROBE, bin / "quordownloader");
    const fs::path home = dir.path() / "root-home";

    const ProbeResult result = runProbe(bin / "quordownloader", {{"HOME", home.string()}}, {bin, systemFolder, "save"});
    if (result.status == kNoMountNamespace)
        GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(result.status, 0);
    const fs::path expected = home / ".config/QuorDownloader/QuorDownloader.ini";
    EXPECT_EQ(result.output, expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_FALSE(fs::exists(bin / "QuorDownloader.ini")) << "nothing beside the installed program";
}

} // namespace
} // namespace quor::test
