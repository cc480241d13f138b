#include "params/ParamRecord.h"

#include "params/DwlException.h"
#include "params/ParamPacketCollector.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hex(std::span<const std::uint8_t> bytes)
{
    return ParamPacketCollector::hexLine(bytes);
}

struct Failure {
    std::string message;
    std::uint32_t kind = 0;
};

template <typename Action> Failure failureOf(Action action)
{
    try {
        action();
    } catch (const dwl_exception& error) {
        return {error.what(), error.kind()};
    }
    return {};
}

struct EncodeCase {
    int type;
    std::int32_t value;
    std::string bytes; // hex, when accepted
    std::string error = {};
    std::uint32_t kind = 0;
};

TEST(ParamRecord, EncodersAcceptTheirRangeAndRefuseTheRest)
{
    const std::vector<EncodeCase> cases = {
        {0, 0, "00"},
        {0, 255, "FF"},
        {0, 256, "", "u8 value overflow", 6},
        {0, -1, "", "Expecting unsigned value", 4},
        {1, -128, "80"},
        {1, 127, "7F"},
        {1, 128, "", "s8 value overflow", 6},
        {1, -129, "", "s8 value overflow", 6},
        {2, 0x1234, "34 12"},
        {2, 65535, "FF FF"},
        {2, 65536, "", "u16 value overflow", 6},
        {2, -1, "", "Expecting unsigned value", 4},
        {3, -2, "FE FF"},
        {3, 32767, "FF 7F"},
        {3, -32768, "00 80"},
        {3, 32768, "", "s16 value overflow", 6},
        {3, -32769, "", "s16 value overflow", 6},
        {4, -1, "FF FF FF FF"},
        {5, 0x12345678, "78 56 34 12"},
        {5, INT32_MIN, "00 00 00 80"},
        {6, 65, ""}, // ascii and unknown codes append nothing
        {7, 65, ""},
        {-1, 65, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(c.value));
        ParamRecord record;
        record.beginTableEntry(0x2000);
        const Failure failure = failureOf([&] { record.appendValue(c.value, c.type); });
        EXPECT_EQ(failure.message, c.error);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(hex(record.data()), c.bytes);
    }
}

TEST(ParamRecord, LenientRecordStoresNegativeU8AsByte)
{
    ParamRecord record(false);
    record.beginTableEntry(1);
    record.appendValue(-1, ValueType::U8);
    EXPECT_EQ(hex(record.data()), "FF");
    EXPECT_EQ(failureOf([&] { record.appendValue(256, ValueType::U8); }).message, "u8 value overflow");
}

TEST(ParamRecord, StringIsCutOrPaddedToTheDeclaredSize)
{
    struct Case {
        std::string token;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Hello%ascii", "48 65 6C 6C 6F 00 00 00"}, {"HelloWorld%ascii", "48 65 6C 6C 6F 57 6F 72"},
        {"Hi   %ascii", "48 69 00 00 00 00 00 00"}, // trailing spaces go
        {"Hi\t %ascii", "48 69 09 00 00 00 00 00"}, // tabs stay
        {"  Hi%ascii", "20 20 48 69 00 00 00 00"},  // leading blanks stay
        {"%ascii", "00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        ParamRecord record;
        record.beginTypedEntry(0x30, 8);
        record.appendString(c.token);
        EXPECT_EQ(hex(record.data()), c.bytes);
    }
}

struct PacketCase {
    const char* title;
    bool typed;
    std::uint32_t id;
    std::uint32_t size;    // typed only
    std::size_t dataBytes; // appended as u8 values 0, 1, 2, ...
    std::string error = {};
    std::uint32_t kind = 0;
};

TEST(ParamRecord, PacketSizeChecks)
{
    const std::vector<PacketCase> cases = {
        {"typed, exact", true, 1, 4, 4},
        {"typed, short", true, 1, 4, 3, "Not enough data", 8},
        {"typed, long", true, 1, 4, 5, "Too much data", 8},
        {"table, largest", false, 0x2000, 0, 246},
        {"table, one byte too many", false, 0x2000, 0, 247, "parameter too large", 7},
        {"typed, largest", true, 1, 246, 246},
        {"typed, too large", true, 1, 247, 247, "parameter too large", 7},
        {"typed, size test first", true, 1, 300, 1, "Not enough data", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ParamRecord record;
        c.typed ? record.beginTypedEntry(c.id, c.size) : record.beginTableEntry(c.id);
        for (std::size_t i = 0; i < c.dataBytes; ++i)
            record.appendValue(static_cast<std::int32_t>(i & 0xFF), ValueType::U8);
        std::array<std::uint8_t, 300> packet{};
        std::size_t length = 0;
        const Failure failure = failureOf([&] { length = record.buildPacket(packet); });
        EXPECT_EQ(failure.message, c.error);
        EXPECT_EQ(failure.kind, c.kind);
        if (c.error.empty()) {
            EXPECT_EQ(length, c.dataBytes + 8);
            std::uint8_t checksum = 0;
            for (std::size_t i = 0; i + 1 < length; ++i)
                checksum ^= packet[i];
            EXPECT_EQ(packet[length - 1], checksum);
            EXPECT_EQ(packet[1], static_cast<std::uint8_t>(c.dataBytes + 6));
        }
    }
}

TEST(ParamRecord, PacketLayout)
{
    std::array<std::uint8_t, 254> packet{};

    ParamRecord table;
    table.beginTableEntry(0x2023);
    table.appendValue(5, ValueType::U8);
    const std::size_t length = table.buildPacket(packet);
    EXPECT_EQ(hex(std::span(packet).first(length)), "0E 07 23 20 01 00 00 05 0E");

    ParamRecord typed;
    typed.beginTypedEntry(0x0012, 2);
    typed.appendValue(0x1234, ValueType::U16);
    EXPECT_EQ(hex(std::span(packet).first(typed.buildPacket(packet))), "0E 08 12 40 02 00 00 34 12 70");
}

TEST(ParamRecord, HugeDeclaredSizeIsRefusedWithoutStoringIt)
{
    // A string fills the declared size exactly, so the size matches and the packet limit is
    // what refuses it; 0xFFFFFFF8 + 8 must not wrap past that test.
    for (std::uint32_t size : {300u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        ParamRecord record;
        record.beginTypedEntry(0x10, size);
        record.appendString("Hello%ascii");
        EXPECT_EQ(record.dataLength(), size);
        EXPECT_LE(record.data().size(), 246u);
        std::array<std::uint8_t, 254> packet{};
        const Failure failure = failureOf([&] { record.buildPacket(packet); });
        EXPECT_EQ(failure.message, "parameter too large");
    }
}

} // namespace
} // namespace quor::test
