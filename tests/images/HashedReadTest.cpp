// A file's hash taken from the read that uses its bytes: the whole file's, or none when the
// read did not take all of it.

#include "images/HashedRead.h"

#include "base/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor::test {
namespace {

// More than one of the buffer's reads, with an odd tail.
std::vector<std::uint8_t> someBytes()
{
    std::vector<std::uint8_t> bytes(200003);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(HashedRead, AStreamReaderThatStopsShortStillGetsTheWholeFilesHash)
{
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = someBytes();
    const auto path = dir.write("a.cus", bytes);
    HashingFileBuffer buffer(path.string());
    ASSERT_TRUE(buffer.isOpen());
    std::istream reader(&buffer);
    std::vector<char> head(70000);
    ASSERT_TRUE(reader.read(head.data(), static_cast<std::streamsize>(head.size())));
    EXPECT_EQ(static_cast<std::uint8_t>(head[69999]), bytes[69999]);
    EXPECT_EQ(buffer.sha256(), sha256Of(bytes));

    HashingFileBuffer missing((dir.path() / "gone.cus").string());
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.sha256(), std::nullopt);
}

TEST(HashedRead, ASectorWalkGivesTheHashOnlyWhenItTookTheWholeFile)
{
    const std::vector<std::uint8_t> bytes = someBytes();
    std::vector<std::uint8_t> piece(65536);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "cut short");
        MemorySource memory(bytes);
        HashingSource hashed(memory, bytes.size());
        std::size_t left = whole ? bytes.size() : bytes.size() - 3;
        while (left > 0) {
            const std::size_t size = std::min(left, piece.size());
            ASSERT_TRUE(hashed.take(std::span(piece).first(size)));
            left -= size;
        }
        EXPECT_EQ(hashed.sha256(), whole ? std::optional<std::string>(sha256Of(bytes)) : std::nullopt);
    }
}

} // namespace
} // namespace quor::test
