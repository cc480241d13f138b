#pragma once
// --boot-dir DIR: the folder the job reads the two boot files from, for the commands that boot
// a handset or check a job. A station or a script that keeps its boot files in one place sets
// QUORDL_BOOT_DIR once instead of giving the option on every command line.

#include <CLI/CLI.hpp>

#include <string>

namespace quor {

inline constexpr const char* kBootDirEnvironmentVariable = "QUORDL_BOOT_DIR";

// Empty `folder` after parsing: neither the option nor the variable was given.
void addBootDirOption(CLI::App& command, std::string& folder);

} // namespace quor
