/*
 * Converts the two lists to and from their column text. split breaks a column at its separator,
 * and joined puts items back together with one. Sector entries are parsed as decimal addresses,
 * and any entry that does not parse is dropped.
 */
#include "records/FileResultColumns.h"

#include <charconv>

namespace quor {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    // An empty column gives an empty list, not a list with one empty entry; "a,,b" gives three
    // parts, the middle one empty.
    if (text.empty())
        return parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

std::string joined(const auto& items, char separator, const auto& asText)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += separator;
        text += asText(item);
    }
    return text;
}

} // namespace

std::string sectorListText(const std::vector<std::uint32_t>& sectors)
{
    // For example, sectors {3, 17} give "3,17".
    return joined(sectors, ',', [](std::uint32_t sector) { return std::to_string(sector); });
}

std::vector<std::uint32_t> sectorListFrom(std::string_view text)
{
    std::vector<std::uint32_t> sectors;
    for (const std::string_view part : split(text, ',')) {
        std::uint32_t sector = 0;
        // The whole part must be digits. "12x", "-1", an empty part and values past 32 bits are
        // all left out.
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), sector);
        if (error == std::errc() && end == part.data() + part.size())
            sectors.push_back(sector);
    }
    return sectors;
}

std::string nameListText(const std::vector<std::string>& names)
{
    return joined(names, '\n', [](const std::string& name) { return name; });
}

std::vector<std::string> nameListFrom(std::string_view text)
{
    std::vector<std::string> names;
    for (const std::string_view part : split(text, '\n'))
        names.emplace_back(part);
    return names;
}

} // namespace quor
