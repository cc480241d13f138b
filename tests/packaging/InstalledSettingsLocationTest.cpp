// Where an installed program keeps its settings. Installed, the program's folder is not
// writable by its user, so the settings go to the user's configuration folder; a portable copy
// in a writable folder keeps them beside itself. The probe program applies the desktop
// program's rule from a copy placed in such a tree, run as an ordinary user: permissions do
// not bind root, so as root the probe runs as nobody.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropRoot = 125;
constexpr int kCannotExec = 126;

struct ProbeResult {
    int status = -1;
    std::string output;
};

// Runs program with exactly env, as an unprivileged user, and returns its first output line.
ProbeResult runUnprivileged(const fs::path& program, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> envText;
    for (const auto& [key, value] : env)
        envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(kCannotDropRoot);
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

    struct Case {
        const char* name;
        fs::path program;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"installed, XDG_CONFIG_HOME set", installed, {{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/xdg/op"}},
         "/xdg/op/QuorDownloader/QuorDownloader.ini"},
        {"installed, XDG_CONFIG_HOME unset", installed, {{"HOME", "/home/op"}},
         "/home/op/.config/QuorDownloader/QuorDownloader.ini"},
        {"installed, a settings file already beside it", keptBeside, {{"HOME", "/home/op"}},
         (keptBeside.parent_path() / "QuorDownloader.ini").string()},
        {"portable copy in a writable folder", portable, {{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/xdg/op"}},
         (portable.parent_path() / "QuorDownloader.ini").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeResult result = runUnprivileged(c.program, c.env);
        if (result.status == kCannotDropRoot || (result.status == kCannotExec && ::geteuid() == 0))
            GTEST_SKIP() << "cannot run the probe as an ordinary user here (status " << result.status << ")";
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.expected);
    }
}

} // namespace
} // namespace quor::test
