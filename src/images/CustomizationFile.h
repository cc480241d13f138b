#pragma once
// The customization file format: "WCUS" + "CUST"/"JAVA" and "FRED" records, and the flash
// record file it is converted into.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>

namespace quor {

enum class CustomizationKind {
    Custom = 0, // "WCUS" "CUST": converted, CUSTOM area
    Record = 1, // "FRED" ...: written unchanged, CUSTOM area
    Java = 2,   // "WCUS" "JAVA": converted, JAVA area
    Unknown = 3,
};

inline constexpr std::size_t kCustomizationTagSize = 8;
inline constexpr std::size_t kConvertedRecordHeaderSize = 16;

// The kind told by the file's first bytes (fewer than 8 is Unknown).
CustomizationKind customizationKind(std::span<const std::uint8_t> firstBytes);
// The flash area a kind is written to; -1 for Unknown.
int customizationArea(CustomizationKind kind);

// The signature word that opens a converted file; keys 0 to 4.
std::uint32_t signatureWord(int key);

// Converts the records that follow the 8-byte tag (the input positioned behind it) into the
// flash record file: signature word, area start + 4, then each record as
// n + 16, 0xFFFFFFFF, n, 0xFFFFFFF0 and its n bytes. `bytesLeft` is what the input holds
// behind the tag; a record claiming more is refused. False on a malformed record or a
// failed write.
bool convertCustomizationRecords(std::istream& input, std::uint64_t bytesLeft, std::ostream& output,
                                 std::uint32_t areaStart);

} // namespace quor
