#include "images/InflateImage.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quor::test {
namespace {

std::optional<ByteBuffer> inflateFile(const TempDir& dir, const std::vector<std::uint8_t>& file)
{
    const auto path = dir.write("image.bin", file);
    ImageFile image(path.string());
    if (!image.open())
        return std::nullopt;
    return inflateImage(image);
}

PackedHeader headerFor(std::uint32_t length, std::uint32_t target = 0)
{
    PackedHeader header;
    header.unpackedLength = length;
    header.targetCode = target;
    return header;
}

TEST(InflateImage, SizesTheBufferFromTheHeader)
{
    const auto data = imageBytes(100, 3);
    struct Case {
        std::uint32_t target;
        std::size_t size;
    };
    for (const Case c : {Case{0, 1124}, Case{0x01000002, 100}}) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        const auto buffer = inflateFile(dir, packedImage(data, c.target));
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->size(), c.size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer->data()));
    }
}

TEST(InflateImage, StreamsSpanningManyReadsComeOutWhole)
{
    // Incompressible enough that the stream is several 32768-byte reads long.
    std::vector<std::uint8_t> data(300000);
    std::uint32_t state = 7;
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    TempDir dir;
    const auto packed = packedImage(data);
    ASSERT_GT(packed.size(), 3 * kInflateReadSize);
    const auto buffer = inflateFile(dir, packed);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer->data()));
}

TEST(InflateImage, RefusesStreamsThatDoNotMakeTheImage)
{
    const auto data = imageBytes(5000, 4);
    const auto stream = zlibStream(data);
    auto corrupt = stream;
    corrupt[stream.size() / 2] ^= 0xFF;
    corrupt[stream.size() / 2 + 1] ^= 0x55;
    const std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 10);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    const std::vector<Case> cases = {
        {"corrupt stream", packedImageWithStream(headerFor(5000), corrupt)},
        {"truncated stream", packedImageWithStream(headerFor(5000), truncated)},
        {"header claims more bytes", packedImageWithStream(headerFor(5001), stream)},
        {"header claims fewer bytes", packedImageWithStream(headerFor(4999), stream)},
        {"header claims fewer bytes, no slack", packedImageWithStream(headerFor(4999, 0x01000002), stream)},
        {"no stream at all", packedImageWithStream(headerFor(5000), {})},
        // Refused before its 4 GiB buffer is reserved: no stream of 100 bytes makes that much.
        {"header claims more than any stream of its size", packedImageWithStream(headerFor(0xFFFFFFFF), stream)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        EXPECT_FALSE(inflateFile(dir, c.file));
    }
}

// The bound on a header's length leaves room for the best ratio zlib reaches in practice.
TEST(InflateImage, HighlyCompressedImagesStillInflate)
{
    const std::vector<std::uint8_t> zeros(4 << 20, 0);
    PackedHeader header;
    header.targetCode = 0x01000002;
    TempDir dir;
    const auto packed = packImage(zeros, header, 9);
    ASSERT_GT(zeros.size() / (packed.size() - kPackedHeaderSize), 1000u);
    const auto buffer = inflateFile(dir, packed);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(std::all_of(buffer->data(), buffer->data() + zeros.size(), [](std::uint8_t b) { return b == 0; }));
}

TEST(InflateImage, EndsAtTheEndOfTheStream)
{
    const auto data = imageBytes(5000, 5);
    auto trailing = zlibStream(data);
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    for (const auto& file : {packedImage(data), packedImageWithStream(headerFor(5000), trailing)}) {
        TempDir dir;
        const auto buffer = inflateFile(dir, file);
        ASSERT_TRUE(buffer);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer->data()));
    }
}

TEST(InflateImage, PlainFilesAreNotInflated)
{
    TempDir dir;
    EXPECT_FALSE(inflateFile(dir, zlibStream(imageBytes(100))));
}

} // namespace
} // namespace quor::test
