#pragma once
// Whole files in and out, with the failure said in words.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor {

// The file's bytes; none with `problem` set when it cannot be read whole.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::string& problem);
// Creates or replaces the file. False with `problem` set when it could not be written whole;
// what was written of it then is removed.
bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& problem);

} // namespace quor
