#include "images/BinaryChecksum.h"
#include "images/PacketPlan.h"
#include "images/Percent.h"

#include <gtest/gtest.h>

namespace quor::test {
namespace {

TEST(PlaceChecksum, PutsTheWordAtTheLastWholeWordAndFillsTheRest)
{
    struct Case {
        std::vector<std::uint8_t> image;
        std::vector<std::uint8_t> transfer;
    };
    const std::vector<Case> cases = {
        // 0x04030201 ^ 0x08070605 = 0x0C040404
        {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0x04, 0x04, 0x0C}},
        // the 2 trailing bytes do not count and the word covers them
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0x04, 0x04, 0x0C, 0xFF, 0xFF}},
        // no whole word: checksum 0
        {{0xAA, 0xBB, 0xCC}, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF}},
        {{0x10, 0x20, 0x30, 0x40, 0x50}, {0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.size());
        std::vector<std::uint8_t> buffer = c.image;
        buffer.resize(c.image.size() + 4, 0x5A);
        placeChecksum(buffer, static_cast<std::uint32_t>(c.image.size()));
        EXPECT_EQ(buffer, c.transfer);
    }
}

TEST(SplitIntoPieces, CutsAtTheLimit)
{
    struct Case {
        std::uint64_t length;
        std::size_t limit;
        std::vector<Piece> pieces;
    };
    const std::vector<Case> cases = {
        {65536, 32768, {{0, 32768}, {32768, 32768}}},
        {32769, 32768, {{0, 32768}, {32768, 1}}},
        {100000, 32508, {{0, 32508}, {32508, 32508}, {65016, 32508}, {97524, 2476}}},
        {65537, 32768, {{0, 32768}, {32768, 32768}, {65536, 1}}},
        {0, 32768, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(splitIntoPieces(c.length, c.limit), c.pieces);
    }
}

TEST(PercentOf, NeverWrapsAndNeverDividesByZero)
{
    EXPECT_EQ(percentOf(12, 8), 150);
    EXPECT_EQ(percentOf(97524, 100000), 97);
    EXPECT_EQ(percentOf(0x40000000ull * 3, 0x100000000ull), 75) << "32 bits would wrap done * 100";
    EXPECT_EQ(percentOf(5, 0), std::nullopt);
}

} // namespace
} // namespace quor::test
