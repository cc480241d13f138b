/*
 * Tests FlashInfoStore, which turns a handset's flash-info text of "key:value" lines into a map of
 * strings. It also fills the three FlashValues fields from their keys, reads numbers with
 * leadingDecimal, and builds a FlashGeometry from the region keys. Each test makes a new store and
 * FlashValues and feeds storeFlashInfo one or more texts. It then reads the result back through
 * entries(), flashInfoValue, flashInfoNumber, flashGeometry or flashWriteBound. Keys stay in the
 * store across calls, and a later text replaces only the keys it carries.
 */
#include "engine/FlashInfoStore.h"

#include <gtest/gtest.h>

#include <climits>

#include <map>
#include <string>

namespace quor {
namespace {

using Entries = std::map<std::string, std::string>;

TEST(FlashInfoStore, ParsesLinesIntoPairs)
{
    // One parse: a name for the trace, the raw text, and the whole map it must give.
    struct Case {
        const char* name;
        std::string text;
        Entries expected;
    };
    // std::map sorts by bytes, so "KEY" comes before "key" in the expected map. A line with a
    // second colon is dropped whole, not split at its first colon.
    const std::vector<Case> cases = {
        {"CR LF lines", "A:1\r\nB:2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"lone LF and lone CR split alike", "A:1\nB:2\rC:3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"blanks around key and value", " FLASH_NAME : ABC \r\n", {{"FLASH_NAME", "ABC"}}},
        {"tabs are blanks too", "\tK\t:\tV\t", {{"K", "V"}}},
        {"two colons ignored", "A:1:2\r\nB:2", {{"B", "2"}}},
        {"no colon ignored", "JUNK\r\nB:2", {{"B", "2"}}},
        {"ends at its colon: empty value", "EMPTY:\r\n", {{"EMPTY", ""}}},
        {"empty and blank lines dropped", "\r\n\r\n   \r\nA:1\n\n", {{"A", "1"}}},
        {"empty key kept", ":V", {{"", "V"}}},
        {"case-sensitive keys", "key:1\nKEY:2", {{"KEY", "2"}, {"key", "1"}}},
        {"repeated key: the later value", "A:1\nA:2", {{"A", "2"}}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the report, since all cases share one test.
        SCOPED_TRACE(c.name);
        // A new store for each case, so no key from an earlier case shows up in entries().
        FlashInfoStore store;
        FlashValues values;
        store.storeFlashInfo(c.text, values);
        EXPECT_EQ(store.entries(), c.expected);
    }
}

TEST(FlashInfoStore, SetsTheThreeFlashValues)
{
    FlashInfoStore store;
    FlashValues values;
    // The three values are plain decimals: 32 MiB of ROM, sectors of at most 128 KiB, at most 259
    // sectors.
    store.storeFlashInfo("FLASH_ROM_SIZE:33554432\r\nFLASH_MAX_SECTOR_SIZE:131072\r\nFLASH_MAX_SECTOR_COUNT:259\r\n",
                         values);
    EXPECT_EQ(values.flashRomSize, 33554432u);
    EXPECT_EQ(values.flashMaxSectorSize, 131072u);
    EXPECT_EQ(values.flashMaxSectorCount, 259u);
}

TEST(FlashInfoStore, KeepsEveryKeyAcrossTextsAndReadsMissingOnesAsZero)
{
    FlashInfoStore store;
    FlashValues values;
    store.storeFlashInfo("FLASH_NAME:FIRST\nFLASH_ROM_SIZE:100\nFLASH_MAX_SECTOR_COUNT:7", values);
    // This text holds only FLASH_ROM_SIZE, so 200 replaces 100. FLASH_NAME and the sector count of
    // 7 from the first text stay.
    store.storeFlashInfo("FLASH_ROM_SIZE:200", values);

    EXPECT_EQ(store.flashInfoValue("FLASH_NAME"), "FIRST");
    EXPECT_EQ(values.flashRomSize, 200u);
    EXPECT_EQ(values.flashMaxSectorCount, 7u); // kept from the first text
    EXPECT_EQ(values.flashMaxSectorSize, 0u);  // never received
    // A key that never arrived reads as the empty string, and as the number 0.
    EXPECT_EQ(store.flashInfoValue("FLASH_RAM_SIZE"), "");
    EXPECT_EQ(store.flashInfoNumber("FLASH_RAM_SIZE"), 0);
}

TEST(FlashInfoStore, NumbersAreLeadingDecimalsThatSaturate)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // Leading blanks and one sign are taken, then digits up to the first non-digit, so "0x100"
    // stops after its "0". Values past the int32 range stop at INT_MAX or INT_MIN instead of
    // wrapping.
    const std::vector<Case> cases = {
        {"259", 259},
        {"0x100", 0},
        {"", 0},
        {"abc", 0},
        {"  42KB", 42},
        {"+7", 7},
        {"-5", -5},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingDecimal(c.text), c.expected);
    }

    FlashInfoStore store;
    FlashValues values;
    // storeFlashInfo reads with the same rule: "0x100" gives 0, and 99999999999 stops at INT_MAX
    // before it is stored as unsigned.
    store.storeFlashInfo("FLASH_ROM_SIZE:0x100\nFLASH_MAX_SECTOR_COUNT:99999999999", values);
    EXPECT_EQ(values.flashRomSize, 0u);
    EXPECT_EQ(values.flashMaxSectorCount, static_cast<std::uint32_t>(INT_MAX));
}

// The regions the handset describes give the sectors' ends (where a write's padding stops) and
// bound writes when the text has no FLASH_ROM_SIZE.
TEST(FlashInfoStore, RegionsGiveSectorEndsAndTheWriteBound)
{
    FlashInfoStore store;
    FlashValues values;
    // Region 0 is 4 sectors of 32768 bytes (131072 bytes), and region 1 starts there with 2
    // sectors of 131072 bytes (262144 bytes), 393216 in all.
    store.storeFlashInfo("FLASH_REGION_COUNT:2\nFLASH_REGION_0_SECTOR_COUNT:4\nFLASH_REGION_0_SECTOR_SIZE:32768\n"
                         "FLASH_REGION_1_SECTOR_COUNT:2\nFLASH_REGION_1_SECTOR_SIZE:131072\n",
                         values);
    const FlashGeometry geometry = store.flashGeometry();
    EXPECT_EQ(geometry.describedBytes(), 4u * 32768 + 2 * 131072);
    // sectorEnd gives the end of the sector that holds an address. Addresses 0 and 32767 both lie
    // in the first sector, which ends at 32768.
    EXPECT_EQ(geometry.sectorEnd(0), 32768u);
    EXPECT_EQ(geometry.sectorEnd(32767), 32768u);
    EXPECT_EQ(geometry.sectorEnd(32768), 65536u);
    // 131072 is the first address of region 1, whose first sector ends at 131072 + 131072 =
    // 262144.
    EXPECT_EQ(geometry.sectorEnd(131072), 262144u);
    EXPECT_EQ(geometry.sectorEnd(393215), 393216u);
    // 393216 is one past the last described byte, so it lies in no sector.
    EXPECT_EQ(geometry.sectorEnd(393216), std::nullopt);

    EXPECT_EQ(values.flashRomSize, 0u);
    // With no ROM size from the handset, the described bytes of the regions bound the writes.
    EXPECT_EQ(flashWriteBound(values.flashRomSize, geometry), 393216u);
    EXPECT_EQ(flashWriteBound(0x1000000, geometry), 0x1000000u) << "the size the handset gives comes first";
    // Without a ROM size or any region, the bound is the whole 32-bit address space.
    EXPECT_EQ(flashWriteBound(0, FlashGeometry{}), std::uint64_t{1} << 32) << "nothing described: no bound of ours";

    FlashInfoStore hostile;
    // A huge region count and a sector count of -5 together describe no bytes at all.
    hostile.storeFlashInfo("FLASH_REGION_COUNT:2000000000\nFLASH_REGION_0_SECTOR_COUNT:-5\n", values);
    EXPECT_EQ(hostile.flashGeometry().describedBytes(), 0u)
        << "a count from the handset is capped, a negative one is none";
}

} // namespace
} // namespace quor
