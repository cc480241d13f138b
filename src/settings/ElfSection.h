#pragma once
// Reads one named section out of a 64-bit little-endian ELF file, the way the program's own
// version block travels inside its executable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// The section's bytes; none when the file is not such an ELF file, is malformed, has no
// section of that name, or the section is empty, holds no file bytes or exceeds maxSize.
std::optional<std::vector<std::uint8_t>> readElfSection(const std::string& path, std::string_view name,
                                                        std::size_t maxSize);

} // namespace quor
