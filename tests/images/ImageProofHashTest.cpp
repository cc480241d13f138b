// The SHA-256 a proof carries is of the file as it lies on disk, whatever the reads that made
// it: the record names a file by it, and an operator compares it with sha256sum's.

#include "base/Sha256.h"
#include "images/ImageProving.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quor::test {
namespace {

TEST(ImageProofHash, KnownDigestAndPiecesHashAsAWhole)
{
    const std::string abc = "abc";
    EXPECT_EQ(sha256Of(std::vector<std::uint8_t>(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Of({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const auto bytes = imageBytes(1000, 3);
    Sha256 pieces;
    pieces.add(std::span(bytes).first(1));
    pieces.add(std::span(bytes).subspan(1, 600));
    pieces.add(std::span(bytes).subspan(601));
    EXPECT_EQ(pieces.finish(), sha256Of(bytes));
    // A finished hash starts afresh.
    pieces.add(bytes);
    EXPECT_EQ(pieces.finish(), sha256Of(bytes));
}

TEST(ImageProofHash, AProofCarriesTheHashOfTheWholeFileOnDisk)
{
    const auto data = imageBytes(2 * kProofBlockSize + 17, 5);
    const struct {
        const char* what;
        std::vector<std::uint8_t> onDisk;
    } cases[] = {
        {"plain, past a block boundary", data},
        {"packed: header and stream, not the inflated bytes", packedImage(data, 0x100)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir.write("image.bin", c.onDisk);
        const auto proof = proveImage(path.string());
        ASSERT_TRUE(proof);
        EXPECT_EQ(proof->sha256, sha256Of(c.onDisk));
    }
}

} // namespace
} // namespace quor::test
