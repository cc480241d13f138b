/*
 * Parses the key:value text a handset describes its flash with into a map that only grows, and
 * reads text, numbers and region geometry back from it. storeFlashInfo splits the text into lines,
 * storeLine keeps the lines that hold exactly one colon, and the three flash values are then
 * refreshed from the whole map, so keys from earlier texts still count. Every number comes through
 * leadingDecimal, which saturates instead of wrapping.
 */
#include "engine/FlashInfoStore.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace quor {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Splits at every colon and trims each piece; a line without a colon gives one field and "A:B:C"
// gives three, and storeLine drops both.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto colon = line.find(':');
        fields.push_back(trimmed(line.substr(0, colon)));
        if (colon == std::string_view::npos)
            return fields;
        line.remove_prefix(colon + 1);
    }
}

} // namespace

std::int32_t leadingDecimal(std::string_view text)
{
    std::size_t at = 0;
    // Reading stops at the first character that is not a blank, a sign or a digit; "  +42kB" gives
    // 42 and "kB" gives 0.
    while (at < text.size() && isBlank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';

    // Accumulate in 64 bits and stop growing once past the limit, so long digit runs never wrap.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[at] - '0');

    // For "-2147483649" the magnitude reaches 2147483649, is capped to 2147483648 and negated to
    // the int32 minimum; "99999999999" stops growing past the limit and returns 2147483647.
    if (negative)
        return static_cast<std::int32_t>(-std::min(magnitude, limit));
    return static_cast<std::int32_t>(std::min(magnitude, limit - 1));
}

void FlashInfoStore::storeFlashInfo(std::string_view text, FlashValues& values)
{
    while (!text.empty()) {
        // A CR LF pair leaves an empty piece between the two, which storeLine skips.
        const auto end = text.find_first_of("\r\n");
        storeLine(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // The values are unsigned; a negative text wraps as a plain 32-bit store would.
    values.flashRomSize = static_cast<std::uint32_t>(flashInfoNumber(std::string(kFlashRomSizeKey)));
    values.flashMaxSectorSize = static_cast<std::uint32_t>(flashInfoNumber(std::string(kFlashMaxSectorSizeKey)));
    values.flashMaxSectorCount = static_cast<std::uint32_t>(flashInfoNumber(std::string(kFlashMaxSectorCountKey)));
}

void FlashInfoStore::storeLine(std::string_view line)
{
    line = trimmed(line);
    if (line.empty())
        return;
    const auto fields = fieldsOf(line);
    if (fields.size() != 2)
        return;
    // A repeated key overwrites the earlier value, so the last line for a key wins.
    entries_[std::string(fields[0])] = std::string(fields[1]);
}

std::string FlashInfoStore::flashInfoValue(const std::string& key) const
{
    const auto found = entries_.find(key);
    return found == entries_.end() ? std::string() : found->second;
}

std::int32_t FlashInfoStore::flashInfoNumber(const std::string& key) const
{
    const auto found = entries_.find(key);
    return found == entries_.end() ? 0 : leadingDecimal(found->second);
}

FlashGeometry FlashInfoStore::flashGeometry() const
{
    const auto nonNegative = [](std::int32_t value) { return static_cast<std::uint32_t>(std::max(value, 0)); };
    // A negative count runs the loop zero times; each region's keys are built from its index, for
    // example FLASH_REGION_0_SECTOR_COUNT and FLASH_REGION_0_SECTOR_SIZE.
    const std::int32_t count = std::min(flashInfoNumber("FLASH_REGION_COUNT"), kMaxFlashRegions);
    std::vector<DescribedRegion> regions;
    for (std::int32_t index = 0; index < count; ++index) {
        const std::string key = "FLASH_REGION_" + std::to_string(index);
        regions.push_back(DescribedRegion{nonNegative(flashInfoNumber(key + "_SECTOR_COUNT")),
                                          nonNegative(flashInfoNumber(key + "_SECTOR_SIZE"))});
    }
    return FlashGeometry(std::move(regions));
}

} // namespace quor
