#pragma once
// Where QuorDownloader.ini lives: beside a portable copy of the program, else in the user's
// configuration folder.

#include <string>
#include <sys/types.h>
#include <vector>

namespace quor {

inline constexpr const char* kSettingsFileName = "QuorDownloader.ini";

// What the choice of the settings file depends on.
struct SettingsSearch {
    std::string programDir;
    const char* xdgConfigHome = nullptr; // $XDG_CONFIG_HOME, when set
    std::string home;                    // $HOME, or the account's home when it is unset
    std::string accountHome;             // the effective user's home in the user database
    uid_t user = 0;                      // the effective user
    // Folders under which a program counts as installed: the build's install prefix and /usr
    // (the package's).
    std::vector<std::string> installPrefixes;
};

// The settings file of the running program.
std::string settingsFilePath();
// The search of the running program.
SettingsSearch currentSettingsSearch();

// The rule itself:
// 1. <programDir>/QuorDownloader.ini when that file exists: a portable copy keeps its settings;
// 2. the same when the program is not installed: programDir lies under no install prefix, is
//    owned by the user and writable (a build tree, a copy in the user's own folder);
// 3. otherwise <configHome>/QuorDownloader/QuorDownloader.ini, where configHome is
//    xdgConfigHome when it is an absolute path and <home>/.config otherwise. For root, a
//    configHome (or the nearest folder above it that exists) that belongs to someone else, as
//    when sudo keeps the caller's HOME, gives way to <accountHome>/.config: root never takes
//    over a user's settings.
std::string settingsFilePathFor(const SettingsSearch& search);

// Creates the folder that will hold the file (mode 0700 for each folder it has to create).
// True when the folder exists afterwards.
bool ensureSettingsFolder(const std::string& settingsFile);

} // namespace quor
