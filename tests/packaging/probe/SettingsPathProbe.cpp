// Prints where the program would keep its settings, by the same rule the desktop program uses,
// so that a test can place a copy in an installed-like tree and ask.

#include "settings/SettingsLocation.h"

#include <cstdio>

int main()
{
    std::printf("%s\n", quor::settingsFilePath().c_str());
    return 0;
}
