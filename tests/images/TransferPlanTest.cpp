/*
 * Tests the pieces that plan a transfer. BinaryTransfer reads an image through ImageFile and
 * ImageStream and gives the image, a checksum word and 0xFF fill. splitIntoPieces cuts a length
 * into offset and size pieces no longer than a limit. percentOf gives a whole percent without
 * overflowing and without dividing by zero.
 */
#include "images/BinaryTransfer.h"
#include "images/PacketPlan.h"
#include "images/Percent.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"

#include <gtest/gtest.h>

#include <array>

namespace quor::test {
namespace {

// What a flash binary becomes on its way to the handset, however the sectors cut it, from a
// plain file and from the same image packed.
TEST(BinaryTransfer, PutsTheWordAtTheLastWholeWordAndFillsTheRest)
{
    struct Case {
        std::vector<std::uint8_t> image;
        std::vector<std::uint8_t> transfer;
    };
    // In the 5-byte case the only whole word is 0x40302010, so the checksum equals it. It is
    // written at offset 4 over the byte 0x50, and a single 0xFF ends the 9-byte transfer.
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
        for (const bool packed : {false, true}) {
            // Takes of 1 byte, 3 bytes and the whole transfer at once must all give the same
            // bytes, however they fall across the image, the word and the fill.
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.transfer.size()}) {
                SCOPED_TRACE(::testing::Message()
                             << c.image.size() << " bytes, packed " << packed << ", pieces of " << piece);
                TempDir dir;
                ImageFile file(dir.write("x.bin", packed ? packedImage(c.image) : c.image).string());
                ASSERT_TRUE(file.open());
                ImageStream stream(file);
                BinaryTransfer transfer(stream);
                // Whatever the image, the transfer is always 4 bytes longer.
                ASSERT_EQ(transfer.length(), c.image.size() + 4);

                std::vector<std::uint8_t> taken(c.transfer.size());
                for (std::size_t at = 0; at < taken.size(); at += piece)
                    ASSERT_TRUE(transfer.take(std::span(taken).subspan(at, std::min(piece, taken.size() - at))));
                EXPECT_EQ(taken, c.transfer);
                std::array<std::uint8_t, 1> more{};
                EXPECT_FALSE(transfer.take(more)) << "nothing past the transfer";
            }
        }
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
    // The result is not capped at 100, and a zero total gives nullopt instead of a division.
    EXPECT_EQ(percentOf(12, 8), 150);
    EXPECT_EQ(percentOf(97524, 100000), 97);
    // Here done * 100 = 3 * 2^30 * 100, which exceeds 2^32, so the product must be formed in 64
    // bits.
    EXPECT_EQ(percentOf(0x40000000ull * 3, 0x100000000ull), 75) << "32 bits would wrap done * 100";
    EXPECT_EQ(percentOf(5, 0), std::nullopt);
}

} // namespace
} // namespace quor::test
