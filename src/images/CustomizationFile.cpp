/*
 * Recognises a customization file by its leading tags and converts CUSTOM and JAVA files into
 * flash record form. customizationKind types the first kCustomizationTagSize bytes, and
 * customizationArea maps a kind to its flash area. convertCustomizationRecords turns tagged
 * records read from a stream into an 8-byte head, followed by each payload behind a fixed header.
 */
#include "images/CustomizationFile.h"

#include "base/ByteOrder.h"
#include "job/FlashAreas.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace quor {

namespace {

constexpr std::string_view kWcusTag = "WCUS";
constexpr std::string_view kCustTag = "CUST";
constexpr std::string_view kJavaTag = "JAVA";
constexpr std::string_view kRecordTag = "FRED";

// Held complemented so that the words never stand as such in the program file.
constexpr std::array<std::uint32_t, 5> kComplementedSignatures = {
    ~0xC0DE5A17u, ~0x7E11A2B4u, ~0x3B9D04C6u, ~0x9A6F21E8u, ~0x52E7B30Du,
};

constexpr std::uint32_t kRecordWord4 = 0xFFFFFFFF;
constexpr std::uint32_t kRecordWord12 = 0xFFFFFFF0;

// False, rather than reading past the end, when bytes ends before the tag would.
bool hasTag(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view tag)
{
    return bytes.size() >= offset + tag.size() &&
           std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// False on any short read, including one at the stream's end.
bool readExactly(std::istream& input, std::span<std::uint8_t> into)
{
    input.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    return static_cast<std::size_t>(input.gcount()) == into.size();
}

bool writeBytes(std::ostream& output, std::span<const std::uint8_t> bytes)
{
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(output);
}

} // namespace

// WCUS alone is not enough: it must be followed at offset 4 by CUST or JAVA; otherwise the bytes
// are Unknown unless they start with the record tag.
CustomizationKind customizationKind(std::span<const std::uint8_t> firstBytes)
{
    if (firstBytes.size() < kCustomizationTagSize)
        return CustomizationKind::Unknown;
    if (hasTag(firstBytes, 0, kWcusTag)) {
        if (hasTag(firstBytes, 4, kCustTag))
            return CustomizationKind::Custom;
        if (hasTag(firstBytes, 4, kJavaTag))
            return CustomizationKind::Java;
    }
    if (hasTag(firstBytes, 0, kRecordTag))
        return CustomizationKind::Record;
    return CustomizationKind::Unknown;
}

// Record files go into the CUSTOM area like Custom ones; -1 for Unknown, which the caller refuses.
int customizationArea(CustomizationKind kind)
{
    switch (kind) {
    case CustomizationKind::Custom:
    case CustomizationKind::Record:
        return FLASH_AREA_CUSTOM;
    case CustomizationKind::Java:
        return FLASH_AREA_JAVA;
    case CustomizationKind::Unknown:
        break;
    }
    return -1;
}

// Keys outside 0 to 4 throw std::out_of_range; the word returned is the table entry complemented
// back.
std::uint32_t signatureWord(int key)
{
    if (key < 0 || static_cast<std::size_t>(key) >= kComplementedSignatures.size())
        throw std::out_of_range("no such signature key");
    return ~kComplementedSignatures[static_cast<std::size_t>(key)];
}

bool convertCustomizationRecords(std::istream& input, std::uint64_t bytesLeft, std::ostream& output,
                                 std::uint32_t areaStart)
{
    // The output opens with an 8-byte head: signature word 0, then the area's start plus 4, so an
    // areaStart of 0x10000 gives a second word of 0x10004.
    std::array<std::uint8_t, 8> head{};
    writeLe32(head, 0, signatureWord(0));
    writeLe32(head, 4, areaStart + 4);
    if (!writeBytes(output, head))
        return false;

    std::vector<std::uint8_t> payload;
    for (;;) {
        std::array<std::uint8_t, 4> tag{};
        if (!readExactly(input, tag))
            return true; // fewer than 4 bytes left: the records are complete
        if (!hasTag(tag, 0, kRecordTag))
            return false;
        std::array<std::uint8_t, 4> lengthWord{};
        if (!readExactly(input, lengthWord))
            return false;
        // Clamped so that bytesLeft stops at 0 instead of wrapping below it.
        bytesLeft -= std::min<std::uint64_t>(bytesLeft, tag.size() + lengthWord.size());
        const std::uint32_t n = readLe32(lengthWord, 0);
        // n comes from the file: it may not claim more than the file holds.
        if (n > bytesLeft)
            return false;
        // n can be as large as 4 GiB minus 1, so a failed allocation ends the conversion with
        // false instead of an exception.
        try {
            payload.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!readExactly(input, payload))
            return false;
        bytesLeft -= n;

        std::array<std::uint8_t, kConvertedRecordHeaderSize> record{};
        // Each record gets its own header of total length, 0xFFFFFFFF, payload length and
        // 0xFFFFFFF0; a 10-byte payload gives a first word of kConvertedRecordHeaderSize + 10.
        writeLe32(record, 0, n + static_cast<std::uint32_t>(kConvertedRecordHeaderSize));
        writeLe32(record, 4, kRecordWord4);
        writeLe32(record, 8, n);
        writeLe32(record, 12, kRecordWord12);
        if (!writeBytes(output, record) || !writeBytes(output, payload))
            return false;
    }
}

} // namespace quor
