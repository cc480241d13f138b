#pragma once
// Every key:value pair the handsets have described their flash with, for the life of the
// window that owns the store. Each new text adds pairs and overwrites repeated keys; nothing
// is ever removed, so a key a later handset leaves out keeps its earlier value.

#include "job/FlashGeometry.h"
#include "job/FlashValues.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace quor {

inline constexpr std::string_view kFlashRomSizeKey = "FLASH_ROM_SIZE";
inline constexpr std::string_view kFlashMaxSectorSizeKey = "FLASH_MAX_SECTOR_SIZE";
inline constexpr std::string_view kFlashMaxSectorCountKey = "FLASH_MAX_SECTOR_COUNT";

// Far above any real flash: a count from the handset is capped before it drives a loop.
inline constexpr std::int32_t kMaxFlashRegions = 10000;

// The leading decimal integer of a text: optional blanks and sign, then digits up to the
// first non-digit; 0 when there are none. Saturates at the 32-bit limits.
std::int32_t leadingDecimal(std::string_view text);

class FlashInfoStore {
public:
    // Parses the text into the store, then sets the three flash values from their keys
    // (a key never received reads as 0).
    void storeFlashInfo(std::string_view text, FlashValues& values);

    // The stored value, or an empty text.
    std::string flashInfoValue(const std::string& key) const;
    // The leading decimal integer of the stored value, 0 when there is none.
    std::int32_t flashInfoNumber(const std::string& key) const;
    // The regions the stored keys describe (FLASH_REGION_COUNT of them, at most
    // kMaxFlashRegions; a negative count or size reads as none).
    FlashGeometry flashGeometry() const;

    // Ordered byte-wise by key.
    const std::map<std::string, std::string>& entries() const { return entries_; }

private:
    void storeLine(std::string_view line);

    std::map<std::string, std::string> entries_;
};

} // namespace quor
