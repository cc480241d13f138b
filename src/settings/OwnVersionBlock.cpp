#include "settings/OwnVersionBlock.h"

#include "settings/VersionInfo.h"

// GNU ld, gold and lld define these for a section whose name is a C identifier, when the
// program has it. Weak, so that a program built without a version block still links and
// sees null.
extern "C" {
[[gnu::weak]] extern const unsigned char __start_quor_version[];
[[gnu::weak]] extern const unsigned char __stop_quor_version[];
}

namespace quor {

static_assert(kVersionSectionName == "quor_version", "the bounds above are named after the section");

std::vector<std::uint8_t> ownVersionBlock()
{
    const unsigned char* start = __start_quor_version;
    const unsigned char* stop = __stop_quor_version;
    if (!start || !stop || stop <= start || static_cast<std::size_t>(stop - start) > kMaxVersionBlockSize)
        return {};
    return {start, stop};
}

} // namespace quor
