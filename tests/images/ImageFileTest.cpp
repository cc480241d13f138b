/*
 * Checks the packed header's byte layout and its round trip through encode and decode. It also
 * checks how ImageFile probes a file on construction to tell packed from plain, and what it
 * reports for length, target code, target name and whether the file may be downloaded. Sizes of 4
 * GiB or more must stay whole in the 64-bit accessors, and ImageBuffer.load must replace or keep
 * its data as the file allows. Each probe case writes its file into its own TempDir, constructs
 * ImageFile on the path, then opens it and reads one byte to see where open() positions the read.
 */
#include "images/ImageFile.h"

#include "images/ImageBuffer.h"
#include "images/PackedHeader.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace quor::test {
namespace {

TEST(PackedHeader, FieldsSitAtTheirOffsets)
{
    PackedHeader header;
    header.version = 0x0102;
    header.unpackedLength = 0x11223344;
    header.word24 = 0xA1A2A3A4;
    header.targetCode = 0x01000002;
    header.imageId = 0xCAFEBABE;
    header.word36 = 0x0B0C0D0E;
    // Multi-byte fields are stored lowest byte first: version 0x0102 becomes 02 01 at offset 2.
    const auto bytes = encodePackedHeader(header);

    // Any offset no listed field covers, such as 8 to 23, must be zero.
    std::array<std::uint8_t, kPackedHeaderSize> expected{};
    const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> fields = {
        {0, {0x57, 0x5A}},
        {2, {0x02, 0x01}},
        {4, {0x44, 0x33, 0x22, 0x11}},
        {24, {0xA4, 0xA3, 0xA2, 0xA1}},
        {28, {0x02, 0x00, 0x00, 0x01}},
        {32, {0xBE, 0xBA, 0xFE, 0xCA}},
        {36, {0x0E, 0x0D, 0x0C, 0x0B}},
    };
    for (const auto& [offset, value] : fields)
        std::copy(value.begin(), value.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(bytes, expected);

    const auto decoded = decodePackedHeader(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->unpackedLength, header.unpackedLength);
    EXPECT_EQ(decoded->word24, header.word24);
    EXPECT_EQ(decoded->targetCode, header.targetCode);
    EXPECT_EQ(decoded->imageId, header.imageId);
    EXPECT_EQ(decoded->word36, header.word36);
}

// One probe: what ImageFile should report, whether open() succeeds, and the first byte that one
// read yields.
struct ProbeCase {
    const char* what;
    std::optional<std::vector<std::uint8_t>> file; // none: the file is missing
    bool packed;
    std::uint32_t dataLength;
    std::uint32_t targetCode;
    bool downloadable;
    std::string targetName;
    bool opens;
    std::optional<std::uint8_t> firstByteRead; // the byte open() positions at
};

// A packed image whose stream is only two bytes, firstStreamByte and zero, after a header with the
// given version, length and target.
std::vector<std::uint8_t> headerBytes(std::uint16_t version, std::uint32_t length, std::uint32_t target,
                                      std::uint8_t firstStreamByte)
{
    PackedHeader header;
    header.version = version;
    header.unpackedLength = length;
    header.targetCode = target;
    const std::vector<std::uint8_t> stream{firstStreamByte, 0x00};
    return packedImageWithStream(header, stream);
}

TEST(ImageFile, ProbesTheHeaderOnce)
{
    // Plain files report their own size and target 0xFFFFFFFF. A packed file reads from its first
    // stream byte, 0x78 here, while version 0x0104 makes the same bytes plain: its length is the
    // whole 130-byte file, and the read starts at the header's first byte, 0x57. Targets of
    // 0x01000000 and above are not downloadable here, named or not, and target 0 with version
    // 0x0001 is named "N. A.".
    const std::vector<ProbeCase> cases = {
        {"plain bytes", std::vector<std::uint8_t>{1, 2, 3, 4, 5}, false, 5, 0xFFFFFFFF, true, "", true, 1},
        {"version 0x0103 is packed", headerBytes(0x0103, 1000, 0x100, 0x78), true, 1000, 0x100, true, "tarn2", true,
         0x78},
        {"version 0x0104 is plain", headerBytes(0x0104, 1000, 0x100, 0x78), false, 130, 0xFFFFFFFF, true, "", true,
         0x57},
        {"Nand flash target", headerBytes(0x0100, 10, 0x01000002, 0x78), true, 10, 0x01000002, false, "Nand flash",
         true, 0x78},
        {"GPS target", headerBytes(0x0100, 10, 0x01000001, 0x78), true, 10, 0x01000001, false, "GPS", true, 0x78},
        {"unknown low target", headerBytes(0x0100, 10, 5, 0x78), true, 10, 5, true, "", true, 0x78},
        {"unknown high target", headerBytes(0x0100, 10, 0x01000000, 0x78), true, 10, 0x01000000, false, "", true, 0x78},
        {"target N. A.", headerBytes(0x0001, 10, 0, 0x78), true, 10, 0, true, "N. A.", true, 0x78},
        {"missing file", std::nullopt, false, 0, 0xFFFFFFFF, true, "", false, std::nullopt},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps one case's file out of the next; the missing-file
        // case writes nothing.
        TempDir dir;
        const std::string path = (dir.path() / "image.bin").string();
        if (c.file)
            dir.write("image.bin", *c.file);
        ImageFile image(path);
        EXPECT_EQ(image.isPacked(), c.packed);
        EXPECT_EQ(image.dataLength(), c.dataLength);
        EXPECT_EQ(image.targetCode(), c.targetCode);
        EXPECT_EQ(image.isDownloadable(), c.downloadable);
        EXPECT_EQ(image.targetName(), c.targetName);
        ASSERT_EQ(image.open(), c.opens);
        // For the missing file, open() fails and firstByteRead is empty, so no read is tried.
        if (c.firstByteRead) {
            std::uint8_t first = 0;
            ASSERT_EQ(image.read(std::span(&first, 1)), 1u);
            EXPECT_EQ(first, *c.firstByteRead);
        }
    }
}

TEST(ImageFile, SizesOf4GiBAndMoreAreNeverCutTo32Bits)
{
    TempDir dir;
    const auto path = dir.path() / "huge.bin";
    std::ofstream(path, std::ios::binary).flush();
    // resize_file makes the file 2^32 + 8 bytes long without writing them.
    std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 8); // sparse
    const ImageFile image(path.string());
    EXPECT_EQ(image.sizeOnDisk(), (std::uint64_t{1} << 32) + 8);
    EXPECT_EQ(image.fullDataLength(), (std::uint64_t{1} << 32) + 8);
    // The 32-bit accessors stop at 0xFFFFFFFF rather than giving 8, the low 32 bits of the true
    // size.
    EXPECT_EQ(image.fileSize(), 0xFFFFFFFFu);
    EXPECT_EQ(image.dataLength(), 0xFFFFFFFFu);
}

TEST(ImageBuffer, LoadsWholeFilesAndKeepsDataOnlyWhenItShould)
{
    TempDir dir;
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    dir.write("a.bin", std::vector<std::uint8_t>{9, 8, 7});
    dir.write("empty.bin", std::vector<std::uint8_t>{});

    ImageBuffer buffer;
    ASSERT_TRUE(buffer.load(path("a.bin")));
    EXPECT_EQ(std::vector(buffer.data().begin(), buffer.data().end()), (std::vector<std::uint8_t>{9, 8, 7}));

    EXPECT_FALSE(buffer.load(path("missing.bin")));
    EXPECT_EQ(buffer.length(), 3u) << "a file that cannot be opened leaves the earlier data";

    // An empty file also reports failure, but unlike a missing one it clears the buffer.
    EXPECT_FALSE(buffer.load(path("empty.bin")));
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_FALSE(buffer.hasData());
}

} // namespace
} // namespace quor::test
