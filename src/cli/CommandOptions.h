#pragma once
// Options and helpers that several quordl commands share.

#include "cli/HandsetBusChoice.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace quor {

inline constexpr int kExitUsage = 2;

// --device and --simulate.
void addBusOptions(CLI::App& command, BusChoice& choice);

// A hexadecimal number as the settings file holds one ("100" and "0x100" are both 256), but
// refusing text that holds none, so that a typing mistake is not silently taken as 0.
CLI::Validator hexNumber();
std::uint32_t hexValue(const std::string& text);

// "quordl: " + text on standard error.
void printError(const std::string& text);

} // namespace quor
