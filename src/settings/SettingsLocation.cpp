#include "settings/SettingsLocation.h"

#include "base/PathUtil.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#ifndef QUOR_INSTALL_PREFIX
#define QUOR_INSTALL_PREFIX "/usr/local"
#endif

namespace quor {

namespace fs = std::filesystem;

namespace {

std::string accountHomeOf(uid_t user)
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// The path with symbolic links resolved as far as it exists, so that a link to the prefix
// and the prefix compare equal.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

bool isWithin(const fs::path& folder, const fs::path& prefix)
{
    auto part = folder.begin();
    for (const fs::path& step : prefix) {
        if (step.empty())
            continue; // a trailing separator
        if (part == folder.end() || *part != step)
            return false;
        ++part;
    }
    return true;
}

bool isInstalled(const SettingsSearch& search)
{
    const fs::path folder = resolved(search.programDir);
    for (const std::string& prefix : search.installPrefixes) {
        if (prefix.empty() || prefix[0] != '/')
            continue;
        const fs::path root = resolved(prefix);
        // An install into "/" would make every folder an installed one.
        if (root != root.root_path() && isWithin(folder, root))
            return true;
    }
    return false;
}

// Whether the folder, or the nearest folder above it that exists (the one the settings folder
// would be made in), belongs to another user.
bool ownedByOther(const fs::path& folder, uid_t user)
{
    struct stat info {};
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (::stat(at.c_str(), &info) == 0)
            return info.st_uid != user;
        if (at == at.root_path())
            break;
    }
    return false;
}

bool portableProgramFolder(const SettingsSearch& search)
{
    const fs::path folder(search.programDir);
    struct stat info {};
    return !isInstalled(search) && ::stat(folder.c_str(), &info) == 0 && info.st_uid == search.user &&
           ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

SettingsSearch currentSettingsSearch()
{
    SettingsSearch search;
    search.programDir = programDirectory();
    search.xdgConfigHome = ::getenv("XDG_CONFIG_HOME");
    search.home = homeDirectory();
    search.user = ::geteuid();
    search.accountHome = accountHomeOf(search.user);
    // The build's own prefix, and /usr: the Debian package's, and the system's programs.
    search.installPrefixes = {QUOR_INSTALL_PREFIX, "/usr"};
    return search;
}

std::string settingsFilePath()
{
    return settingsFilePathFor(currentSettingsSearch());
}

std::string settingsFilePathFor(const SettingsSearch& search)
{
    const fs::path beside = fs::path(search.programDir.empty() ? "/" : search.programDir) / kSettingsFileName;
    std::error_code ec;
    if (fs::exists(beside, ec) || portableProgramFolder(search))
        return beside.string();

    // Relative values are to be ignored, as the base directory rules say.
    const char* xdg = search.xdgConfigHome;
    fs::path configHome = (xdg && xdg[0] == '/') ? fs::path(xdg) : fs::path(search.home) / ".config";
    // Root would otherwise leave files in a user's folder that the user can then not replace.
    if (search.user == 0 && ownedByOther(configHome, search.user) && !search.accountHome.empty())
        configHome = fs::path(search.accountHome) / ".config";
    return (configHome / "QuorDownloader" / kSettingsFileName).string();
}

bool ensureSettingsFolder(const std::string& settingsFile)
{
    const fs::path folder = fs::path(settingsFile).parent_path();
    if (folder.empty())
        return true;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return fs::is_directory(folder, ec);
}

} // namespace quor
