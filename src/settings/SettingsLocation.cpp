#include "settings/SettingsLocation.h"

#include "settings/PathUtil.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace quor {

namespace fs = std::filesystem;

std::string settingsFilePath()
{
    return settingsFilePathFor(programDirectory(), ::getenv("XDG_CONFIG_HOME"), homeDirectory());
}

std::string settingsFilePathFor(const std::string& programDir, const char* xdgConfigHome, const std::string& home)
{
    const fs::path beside = fs::path(programDir.empty() ? "/" : programDir) / kSettingsFileName;
    std::error_code ec;
    if (fs::exists(beside, ec) || ::access(beside.parent_path().c_str(), W_OK) == 0)
        return beside.string();

    // Relative values are to be ignored, as the base directory rules say.
    const fs::path configHome = (xdgConfigHome && xdgConfigHome[0] == '/') ? fs::path(xdgConfigHome)
                                                                           : fs::path(home) / ".config";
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
