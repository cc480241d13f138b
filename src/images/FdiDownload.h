#pragma once
// Writing the FDI images of the customization list raw at their fixed flash addresses.

#include <cstdint>
#include <optional>
#include <string>

namespace quor {

class JobRun;

// Every listed name without ".cus" past its first character (after lower-casing), in order;
// stops at the first failure.
bool downloadFdiImages(JobRun& job);

// The flash address of an FDI image by its (lower-cased) name; none for an unknown name.
std::optional<std::uint32_t> fdiStartAddress(const std::string& lowerName);

} // namespace quor
