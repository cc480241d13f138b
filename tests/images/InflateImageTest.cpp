/*
 * Checks inflateImage, which turns an opened packed ImageFile into one buffer of inflated bytes,
 * and ImageStream, which hands those bytes out piece by piece as they are inflated. Packed files
 * are built from a PackedHeader and a zlib stream. The cases vary the stream (corrupt, cut short,
 * with trailing bytes, or made with other zlib options or wrappers) and the header's length
 * against it, and expect either the exact original data or a refusal. inflateFile and StreamedFile
 * each write the file into a TempDir and open it before the call under test.
 */
#include "images/InflateImage.h"

#include "images/ImageStream.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

namespace quor::test {
namespace {

// Empty when the file cannot be opened or when inflateImage gives nothing.
std::optional<ByteBuffer> inflateFile(const TempDir& dir, const std::vector<std::uint8_t>& file)
{
    const auto path = dir.write("image.bin", file);
    ImageFile image(path.string());
    if (!image.open())
        return std::nullopt;
    return inflateImage(image);
}

// Only the length and target are set, with target 0 by default.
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
    // Target 0 gets a buffer of 1124 bytes, the 100 data bytes plus 1024 more, while 0x01000002
    // gets exactly the header's 100; only the first 100 bytes are compared.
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
    // Flipping two bytes mid-stream breaks the deflate data, and dropping the last 10 bytes
    // removes the checksum and some data before it.
    corrupt[stream.size() / 2] ^= 0xFF;
    corrupt[stream.size() / 2 + 1] ^= 0x55;
    const std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 10);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    // The header's length must match the stream exactly: one byte more or less is refused, with or
    // without the extra 1024 bytes that target 0 gets.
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
    // Level 9 on 4 MiB of zeros must give better than 1000 to 1 before inflating is tried.
    ASSERT_GT(zeros.size() / (packed.size() - kPackedHeaderSize), 1000u);
    const auto buffer = inflateFile(dir, packed);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(std::all_of(buffer->data(), buffer->data() + zeros.size(), [](std::uint8_t b) { return b == 0; }));
}

TEST(InflateImage, EndsAtTheEndOfTheStream)
{
    const auto data = imageBytes(5000, 5);
    auto trailing = zlibStream(data);
    // Four bytes after the stream's checksum are ignored, since inflation stops where the stream
    // ends.
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    for (const auto& file : {packedImage(data), packedImageWithStream(headerFor(5000), trailing)}) {
        TempDir dir;
        const auto buffer = inflateFile(dir, file);
        ASSERT_TRUE(buffer);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer->data()));
    }
}

// An opened image file and its stream.
struct StreamedFile {
    // dir is declared before file, so it exists when this initializer writes the image into it;
    // stream is built on file before the body opens it.
    explicit StreamedFile(const std::vector<std::uint8_t>& bytes) : file(dir.write("image.bin", bytes).string())
    {
        EXPECT_TRUE(file.open());
    }

    // Reads the whole image in pieces: what came out, and whether every read succeeded.
    std::pair<std::vector<std::uint8_t>, bool> readAll(std::size_t piece)
    {
        // One buffer of the image's full length, filled piece by piece; the last piece is whatever
        // remains.
        std::vector<std::uint8_t> bytes(stream.length());
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            if (!stream.read(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at))))
                return {bytes, false};
        return {bytes, true};
    }

    TempDir dir;
    ImageFile file;
    ImageStream stream{file};
};

// Every byte before the image's end is handed out as it is inflated; the read that reaches the
// end also proves that the stream ends there, its checksum right, and fails otherwise. The
// sector or packet holding the image's last byte is therefore never sent for a broken stream.
TEST(ImageStream, TheReadThatReachesTheEndProvesTheStream)
{
    const auto data = imageBytes(5000, 6);
    const auto stream = zlibStream(data);
    auto badChecksum = stream;
    // Flipping a bit of the stream's last byte breaks its checksum, and trailing adds four bytes
    // after the stream.
    badChecksum.back() ^= 0x01;
    auto trailing = stream;
    trailing.insert(trailing.end(), {0x78, 0x9C, 0x00, 0x00});
    struct Case {
        const char* what;
        std::uint32_t headerLength;
        std::vector<std::uint8_t> stream;
        bool proven;
    };
    const std::vector<Case> cases = {
        {"whole stream", 5000, stream, true},
        {"bytes after the stream", 5000, trailing, true},
        {"checksum broken", 5000, badChecksum, false},
        {"trailer cut short", 5000, std::vector<std::uint8_t>(stream.begin(), stream.end() - 2), false},
        {"stream longer than the header says", 4999, stream, false},
        {"stream shorter than the header says", 5001, stream, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackedHeader header;
        header.unpackedLength = c.headerLength;
        StreamedFile image(packedImageWithStream(header, c.stream));
        // Every byte but the last. With a header length of 5001 this is all 5000 bytes the stream
        // holds, so only the next read can show that it ends early.
        std::vector<std::uint8_t> head(c.headerLength - 1);
        ASSERT_TRUE(image.stream.read(head));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
        std::array<std::uint8_t, 1> last{};
        // The one-byte read of the image's last byte succeeds only for a stream that ends there
        // with a right checksum.
        EXPECT_EQ(image.stream.read(last), c.proven);
        EXPECT_FALSE(image.stream.read(last)) << "nothing more after the end or a failure";
    }
}

// A zlib stream made with zlib's own options, its wrapper and its checksum as zlib's inflate
// takes or refuses them.
std::vector<std::uint8_t> deflated(std::span<const std::uint8_t> data, int level, int windowBits,
                                   std::size_t flushEvery = 0, std::span<const std::uint8_t> dictionary = {})
{
    z_stream z{};
    // windowBits picks the wrapper: 9 to 15 give the zlib wrapper, negative values give raw
    // deflate, and 31 gives a gzip wrapper.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty())
        deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    // deflateBound covers one finished stream, and each flushed piece gets 64 more bytes of room:
    // 70000 bytes flushed every 1000 gives 71 pieces, so 4544 extra bytes.
    std::vector<std::uint8_t> out(deflateBound(&z, data.size()) +
                                  64 * (data.size() / std::max<std::size_t>(flushEvery, 1) + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // flushEvery 0 means a single piece holding all the data.
    const std::size_t step = flushEvery ? flushEvery : data.size();
    for (std::size_t at = 0; at < data.size(); at += step) {
        const std::size_t n = std::min(step, data.size() - at);
        z.next_in = const_cast<std::uint8_t*>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        // Each piece but the last ends with a full flush, and the last ends with Z_FINISH.
        deflate(&z, at + n < data.size() ? Z_FULL_FLUSH : Z_FINISH);
    }
    // Only the bytes deflate actually wrote are kept.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A zlib header (CMF, FLG) with its check bits right.
std::vector<std::uint8_t> withHeader(std::vector<std::uint8_t> stream, std::uint8_t cmf, std::uint8_t flagsHigh)
{
    stream[0] = cmf;
    // FLG's low bits are chosen so that CMF * 256 + FLG is a multiple of 31. For cmf 0x77 with
    // 0x80 that sum is 30592, remainder 26, so 5 is added and FLG becomes 0x85.
    stream[1] = static_cast<std::uint8_t>(flagsHigh + (31 - (cmf * 256 + flagsHigh) % 31) % 31);
    return stream;
}

TEST(ImageStream, TakesTheStreamsZlibTakesAndRefusesTheOthers)
{
    const auto data = imageBytes(70000, 9);
    const auto stream = zlibStream(data);
    auto badCheckBits = stream;
    // Flipping FLG's lowest bit breaks the multiple-of-31 check.
    badCheckBits[1] ^= 0x01;
    const std::vector<std::uint8_t> dictionary(100, 0x5A);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        bool taken;
    };
    // 0x77 names method 7 rather than deflate's 8, and 0x88 asks for a window of 2^16 bytes, above
    // 32 KiB.
    const std::vector<Case> cases = {
        {"default", stream, true},
        {"stored blocks only", deflated(data, 0, 15), true},
        {"best compression", deflated(data, 9, 15), true},
        {"smallest window", deflated(data, 6, 9), true},
        {"full flushes inside", deflated(data, 6, 15, 1000), true},
        {"header check bits wrong", badCheckBits, false},
        {"method other than deflate", withHeader(stream, 0x77, 0x80), false},
        {"window over 32 KiB", withHeader(stream, 0x88, 0x80), false},
        {"preset dictionary needed", deflated(data, 6, 15, 0, dictionary), false},
        {"raw deflate without the wrapper", deflated(data, 6, -15), false},
        {"gzip wrapper", deflated(data, 6, 31), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackedHeader header;
        header.unpackedLength = static_cast<std::uint32_t>(data.size());
        StreamedFile image(packedImageWithStream(header, c.stream));
        // With 8192-byte pieces, 70000 bytes take eight full reads and one of 4464.
        const auto [bytes, ok] = image.readAll(8192);
        EXPECT_EQ(ok, c.taken);
        if (c.taken) {
            EXPECT_EQ(bytes, data);
        }
    }
}

TEST(InflateImage, PlainFilesAreNotInflated)
{
    TempDir dir;
    // A bare zlib stream has no packed header, so the file opens as plain bytes and inflateImage
    // gives nothing.
    EXPECT_FALSE(inflateFile(dir, zlibStream(imageBytes(100))));
}

} // namespace
} // namespace quor::test
