#pragma once
// The flash areas the handset knows by number: the position in the table is the area
// argument of the area query (command 11); the name is what status texts show.

#include <array>
#include <cstddef>
#include <string_view>

namespace quor {

inline constexpr std::array<std::string_view, 11> kFlashAreaNames = {
    "GSMSTACK", "ZEPHAR", "EEPROM", "OBJECTS", "SPAREVOLUME", "CUSTOM", "JAVA", "DOTA", "SOUND", "TRACES", "XMODEM",
};

inline constexpr int FLASH_AREA_GSMSTACK = 0;
inline constexpr int FLASH_AREA_ZEPHAR = 1;
inline constexpr int FLASH_AREA_EEPROM = 2;
inline constexpr int FLASH_AREA_OBJECTS = 3;
inline constexpr int FLASH_AREA_SPAREVOLUME = 4;
inline constexpr int FLASH_AREA_CUSTOM = 5;
inline constexpr int FLASH_AREA_JAVA = 6;
inline constexpr int FLASH_AREA_DOTA = 7;
inline constexpr int FLASH_AREA_SOUND = 8;
inline constexpr int FLASH_AREA_TRACES = 9;
inline constexpr int FLASH_AREA_XMODEM = 10;

// The area's name, or an empty text for an index outside the table.
constexpr std::string_view flashAreaName(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= kFlashAreaNames.size())
        return {};
    return kFlashAreaNames[static_cast<std::size_t>(index)];
}

} // namespace quor
