#pragma once
// The version block the build embedded in the running program, found through the bounds the
// linker marks around its section; nothing to read from disk.

#include <cstdint>
#include <vector>

namespace quor {

// The block's bytes; empty when this program was built without one, or the section is larger
// than any version block.
std::vector<std::uint8_t> ownVersionBlock();

} // namespace quor
