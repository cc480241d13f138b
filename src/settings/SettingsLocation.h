#pragma once
// Where QuorDownloader.ini lives: beside the program when it can, else in the user's
// configuration folder.

#include <string>

namespace quor {

inline constexpr const char* kSettingsFileName = "QuorDownloader.ini";

// The settings file of the running program.
std::string settingsFilePath();
// The rule itself: <programDir>/QuorDownloader.ini when that file exists or programDir is
// writable; otherwise <configHome>/QuorDownloader/QuorDownloader.ini, where configHome is
// xdgConfigHome when it is an absolute path and <home>/.config otherwise.
std::string settingsFilePathFor(const std::string& programDir, const char* xdgConfigHome, const std::string& home);
// Creates the folder that will hold the file (mode 0700 for each folder it has to create).
// True when the folder exists afterwards.
bool ensureSettingsFolder(const std::string& settingsFile);

} // namespace quor
