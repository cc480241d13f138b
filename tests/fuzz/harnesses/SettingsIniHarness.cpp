#include "FuzzHarnesses.h"
#include "MemoryFile.h"
#include "settings/DownloadSettings.h"
#include "settings/IniFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quor::fuzz {

namespace {

// One scratch folder per process for the files the settings are saved to, removed at exit;
// in memory where the system has a memory file system, since the settings writer syncs every
// file it writes.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code error;
        const auto base = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
        path_ = base / ("quor-fuzz-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& scratchFolder()
{
    static const ScratchFolder folder;
    return folder.path();
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

constexpr std::size_t kMaxListEntries = 10000;

} // namespace

std::string settingsIni(Input input)
{
    const MemoryFile file(input);
    IniFile ini;
    ini.setPath(file.path());
    ini.readFile();
    ini.serialize();

    DownloadSettings settings;
    settings.setDefaults();
    settings.loadSettings(file.path());
    for (const auto* list : {&settings.binFiles, &settings.e2pFiles, &settings.cusFiles, &settings.nandFiles})
        if (list->size() > kMaxListEntries)
            return "a file list of " + std::to_string(list->size()) + " entries";

    // What was loaded survives a save and a load unchanged.
    const auto first = scratchFolder() / "first.ini";
    const auto second = scratchFolder() / "second.ini";
    settings.saveSettings(first.string());
    DownloadSettings again;
    again.setDefaults();
    again.loadSettings(first.string());
    again.saveSettings(second.string());
    if (fileText(first) != fileText(second))
        return "the settings changed between a save and a load";
    return {};
}

} // namespace quor::fuzz
