/*
 * Looks a target code up in a fixed table by linear search and decides whether an image for it may
 * be programmed; both read only constant data, so they need no state and no order of calls.
 */
#include "images/TargetCodes.h"

#include <array>
#include <string_view>

namespace quor {

namespace {
struct TargetCode {
    std::uint32_t code;
    std::string_view name;
};

constexpr std::array<TargetCode, 6> kTargetCodes{{
    {0x00000000, "N. A."},
    {0x00000001, "vesk12"},
    {0x00000002, "vesk13"},
    {0x00000100, "tarn2"},
    {0x01000001, "GPS"},
    {0x01000002, "Nand flash"},
}};

constexpr std::uint32_t kFirstOtherDevice = 0x01000000;
constexpr std::uint32_t kPlainFile = 0xFFFFFFFF;
} // namespace

std::string targetName(std::uint32_t targetCode)
{
    for (const TargetCode& entry : kTargetCodes)
        if (entry.code == targetCode)
            return std::string(entry.name);
    // An unlisted code, such as 0x00000003, gives an empty string.
    return {};
}

bool isDownloadableTarget(std::uint32_t targetCode)
{
    return targetCode < kFirstOtherDevice || targetCode == kPlainFile;
}

} // namespace quor
