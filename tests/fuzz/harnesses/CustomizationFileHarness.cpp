/*
 * Checks the customization file reader. The tag at the front of the input picks a kind, and a
 * known kind must have an area. Only the Custom and Java kinds have the bytes after the tag
 * converted into a flash record file; every other kind passes at that point. A conversion that the
 * reader refuses also passes. A conversion that succeeds must stay within a size bound and must
 * frame its records consistently.
 */
#include "FuzzHarnesses.h"
#include "base/ByteOrder.h"
#include "images/CustomizationFile.h"

#include <algorithm>
#include <sstream>

namespace quor::fuzz {

namespace {

// A converted file is self-describing: its records, each announcing its length twice, end
// exactly at its end.
bool wellFormedConversion(std::string_view converted)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(converted.data()),
                                              converted.size());
    // The first 8 bytes of a converted file are a header that the walk skips, so a result shorter
    // than 8 bytes is malformed.
    std::size_t at = 8;
    if (bytes.size() < at)
        return false;
    while (at < bytes.size()) {
        if (bytes.size() - at < kConvertedRecordHeaderSize)
            return false;
        const std::uint32_t total = readLe32(bytes, at);
        const std::uint32_t n = readLe32(bytes, at + 8);
        // A record gives its total length at +0, 0xFFFFFFFF at +4, its payload length n at +8 and
        // 0xFFFFFFF0 at +12. The total must equal n plus kConvertedRecordHeaderSize and fit in the
        // bytes that remain, so the walk lands exactly on the end or fails.
        if (total != n + kConvertedRecordHeaderSize || readLe32(bytes, at + 4) != 0xFFFFFFFF ||
            readLe32(bytes, at + 12) != 0xFFFFFFF0 || bytes.size() - at < total)
            return false;
        at += total;
    }
    return true;
}

} // namespace

std::string customizationFile(Input input)
{
    // An input shorter than the tag is typed by the bytes it has.
    const auto kind = customizationKind(input.first(std::min(input.size(), kCustomizationTagSize)));
    if (customizationArea(kind) < 0 && kind != CustomizationKind::Unknown)
        return "a known kind without an area";
    if (kind != CustomizationKind::Custom && kind != CustomizationKind::Java)
        return {};

    const std::string records(input.begin() + kCustomizationTagSize, input.end());
    std::istringstream source(records);
    std::ostringstream converted;
    if (!convertCustomizationRecords(source, records.size(), converted, 0x01000000))
        return {};
    const std::string result = converted.str();
    // Each record grows by 8 bytes: a record header of 8 becomes one of 16.
    if (result.size() > 8 + 2 * records.size())
        return "the converted file outgrew its records";
    if (!wellFormedConversion(result))
        return "the converted file does not describe itself";
    return {};
}

} // namespace quor::fuzz
