/*
 * Checks how a customization file's first eight bytes choose its kind and area number, and how
 * convertCustomizationRecords rewrites a run of tagged records into a header followed by one
 * rewritten entry per record. The conversion is fed through string streams by convert. Its
 * expected output is built word by word with words, so each case compares the exact bytes written.
 */
#include "images/CustomizationFile.h"

#include "base/ByteOrder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quor::test {
namespace {

// Copies each char as one byte, so strings built with an explicit length keep their embedded zero
// bytes.
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(CustomizationKind, ToldByTheFirstEightBytes)
{
    struct Case {
        std::string head;
        CustomizationKind kind;
    };
    // Only an exact eight-byte head counts: seven bytes, lower case or an unknown suffix all give
    // Unknown, while "FRED" takes any four bytes after it.
    const std::vector<Case> cases = {
        {"WCUSCUST", CustomizationKind::Custom},
        {"WCUSJAVA", CustomizationKind::Java},
        {"FRED\x01\x02\x03\x04", CustomizationKind::Record},
        {"WCUSXXXX", CustomizationKind::Unknown},
        {"WCUSCUS", CustomizationKind::Unknown},
        {"FRED", CustomizationKind::Unknown},
        {"wcuscust", CustomizationKind::Unknown},
        {"notes.tx", CustomizationKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(customizationKind(bytesOf(c.head)), c.kind);
    }
    EXPECT_EQ(customizationArea(CustomizationKind::Custom), 5);
    EXPECT_EQ(customizationArea(CustomizationKind::Record), 5);
    EXPECT_EQ(customizationArea(CustomizationKind::Java), 6);
}

// Lays each value into four bytes with writeLe32 at offsets 0, 4, 8 and so on, so two values
// become eight bytes.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::size_t at = 0;
    for (std::uint32_t value : values) {
        writeLe32(bytes, at, value);
        at += 4;
    }
    return bytes;
}

// Result of one conversion; bytes is compared only when ok is true.
struct Converted {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
};

// The records behind the tag, as the conversion reads them.
Converted convert(const std::string& records, std::uint32_t areaStart)
{
    std::istringstream input(records);
    std::ostringstream output;
    Converted result;
    // The whole string's length is passed as the size, so stray bytes after the last record lie
    // inside it.
    result.ok = convertCustomizationRecords(input, records.size(), output, areaStart);
    result.bytes = bytesOf(output.str());
    return result;
}

TEST(ConvertCustomizationRecords, RewritesEachRecordWithItsHeader)
{
    const std::uint32_t signature = signatureWord(0);
    // Each record of "FRED", n and n bytes comes out as 16 + n, 0xFFFFFFFF, n and 0xFFFFFFF0, then
    // its bytes: n = 3 gives 19 and n = 0 gives 16. Every output starts with the signature word
    // and areaStart + 4, which is 0x01000004 for 0x01000000.
    std::vector<std::uint8_t> twoRecords = words({signature, 0x01000004, 19, 0xFFFFFFFF, 3, 0xFFFFFFF0});
    for (std::uint8_t b : {'a', 'b', 'c'})
        twoRecords.push_back(b);
    const auto second = words({16, 0xFFFFFFFF, 0, 0xFFFFFFF0});
    twoRecords.insert(twoRecords.end(), second.begin(), second.end());

    struct Case {
        const char* what;
        std::string records;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // The count after the tag is four bytes, lowest first. A count past the input's end, a tag
    // other than "FRED" or fewer than four count bytes fails the conversion, while three bytes too
    // few for a tag after the last record are dropped.
    const std::vector<Case> cases = {
        {"no records", "", true, words({signature, 0x01000004})},
        {"n = 3", std::string("FRED\x03\0\0\0abc", 11), true,
         [&] {
             auto b = words({signature, 0x01000004, 19, 0xFFFFFFFF, 3, 0xFFFFFFF0});
             b.insert(b.end(), {'a', 'b', 'c'});
             return b;
         }()},
        {"two records, then 3 stray bytes", std::string("FRED\x03\0\0\0abcFRED\0\0\0\0xyz", 22), true, twoRecords},
        {"n beyond the file", std::string("FRED\x04\0\0\0abc", 11), false, {}},
        {"n far beyond the file", std::string("FRED\xFF\xFF\xFF\xFF", 8), false, {}},
        {"not a record", std::string("FREE\x00\0\0\0", 8), false, {}},
        {"length cut short", std::string("FRED\x01\0", 6), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted result = convert(c.records, 0x01000000);
        EXPECT_EQ(result.ok, c.ok);
        // Output after a failed conversion is not checked.
        if (c.ok) {
            EXPECT_EQ(result.bytes, c.bytes);
        }
    }
}

} // namespace
} // namespace quor::test
