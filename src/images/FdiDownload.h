#pragma once
// Writing the FDI images of the customization list raw at their fixed flash addresses.

#include "images/FlashImage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quor {

class JobRun;

// Every listed name without ".cus" past its first character (after lower-casing), in order;
// stops at the first failure.
bool downloadFdiImages(JobRun& job);

// Whether the FDI step takes this name of the customization list.
bool takenByFdiStep(const std::string& listedName);
// The name as the FDI step classifies and shows it.
std::string fdiShownName(const std::string& listedName);

// The bytes an FDI image puts into the flash: the file unchanged, at its name's address.
// `listedName` opens the file, `name` (lower-cased) classifies it.
FlashImageOrRefusal fdiFlashImage(JobRun& job, const std::string& listedName, const std::string& name);

// The flash address of an FDI image by its (lower-cased) name; none for an unknown name.
std::optional<std::uint32_t> fdiStartAddress(const std::string& lowerName);

} // namespace quor
