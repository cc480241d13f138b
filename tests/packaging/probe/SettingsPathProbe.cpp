// Prints where the program would keep its settings, by the same rule the desktop program uses,
// so that a test can place a copy in an installed-like tree and ask. With "save" it also
// writes the settings there, as the desktop program does when it ends.

#include "settings/DownloadSettings.h"
#include "settings/SettingsLocation.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const std::string path = quor::settingsFilePath();
    std::printf("%s\n", path.c_str());
    if (argc > 1 && std::strcmp(argv[1], "save") == 0) {
        quor::DownloadSettings settings;
        settings.setDefaults();
        quor::ensureSettingsFolder(path);
        settings.saveSettings(path);
    }
    return 0;
}
