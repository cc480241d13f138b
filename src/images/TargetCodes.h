#pragma once
// The kinds of target a packed image is meant for.

#include <cstdint>
#include <string>

namespace quor {

// The table's name for a target code; empty for a code it does not hold.
std::string targetName(std::uint32_t targetCode);
// Whether an image for this target may be programmed as a flash binary. Codes from
// 0x01000000 up name other devices; 0xFFFFFFFF marks a plain file.
bool isDownloadableTarget(std::uint32_t targetCode);

} // namespace quor
