/*
 * Registers --boot-dir on a command, with QUORDL_BOOT_DIR as its environment fallback and a mark
 * that completes it as a folder.
 */
#include "cli/BootDirOption.h"

#include "cli/CommandOptions.h"

namespace quor {

void addBootDirOption(CLI::App& command, std::string& folder)
{
    // The completeAs check accepts every value and only names the kind for shell completion.
    command
        .add_option("--boot-dir", folder,
                    "Folder that holds the boot files bootrom_c.bin and quor_downloader.bin (default: $" +
                        std::string(kBootDirEnvironmentVariable) +
                        ", else the settings file's Boot Files Folder, else the current folder)")
        ->envname(kBootDirEnvironmentVariable)
        ->type_name("DIR")
        ->check(completeAs(ValueKind::Folder));
}

} // namespace quor
