#pragma once
// What may keep a settings file handed to a program by name from saying what its writer meant.
// The file is still read as the desktop program reads it (which never complains: it reads its
// own file); these findings are for the one who named it, to be told.

#include <string>
#include <vector>

namespace quor {

struct SettingsFileProblems {
    // Not text at all: reading it would take fragments of it for settings.
    bool binary = false;
    // One plain sentence each: a line that is no setting, a value that does not read as what
    // its key holds (and what it is read as).
    std::vector<std::string> warnings;
};

// Nothing is found in a file that cannot be read: reading it then gives the defaults, which
// the caller says on its own terms.
SettingsFileProblems findSettingsFileProblems(const std::string& path);

} // namespace quor
