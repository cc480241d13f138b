/*
 * Keeps the fixed table of harnesses. The replay test runs one test per entry, and the libFuzzer
 * entry looks an entry up by the name given at build time.
 */
#include "FuzzHarnesses.h"

#include <algorithm>
#include <array>

namespace quor::fuzz {

namespace {
// A harness is seen by neither runner until it is listed here, with the array's count raised to
// match.
constexpr std::array<NamedHarness, 6> kHarnesses{{
    {"param_compiler", paramCompiler},
    {"packed_image", packedImage},
    {"customization_file", customizationFile},
    {"settings_ini", settingsIni},
    {"flash_info", flashInfo},
    {"handset_job", handsetJob},
}};
} // namespace

std::span<const NamedHarness> harnesses()
{
    return kHarnesses;
}

const NamedHarness* findHarness(std::string_view name)
{
    const auto found = std::find_if(kHarnesses.begin(), kHarnesses.end(),
                                    [name](const NamedHarness& harness) { return harness.name == name; });
    // Searches the table linearly and gives nullptr for an unknown name.
    return found == kHarnesses.end() ? nullptr : &*found;
}

} // namespace quor::fuzz
