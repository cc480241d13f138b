// The reason that goes with "Fails to read NAME" and "Fails To download NAME": the file's full
// path and what is wrong with it, found by looking at the file again.

#include "images/ImageReadProblem.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::test {
namespace {

PackedHeader headerFor(std::uint32_t length)
{
    PackedHeader header;
    header.unpackedLength = length;
    return header;
}

TEST(FileProblemReason, SaysWhatIsWrongWithAnImageThatDoesNotRead)
{
    // Long enough that a damaged spot lies well before the file's end.
    const auto data = imageBytes(1 << 20, 7);
    const auto stream = zlibStream(data);
    auto damaged = stream;
    for (std::size_t i = 2000; i < 2400; ++i)
        damaged[i] = 0xFF;
    const std::vector<std::uint8_t> cut(stream.begin(),
                                        stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    const auto size = static_cast<std::uint32_t>(data.size());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string reason; // after the full path; empty: none
    };
    const std::vector<Case> cases = {
        {"whole", packedImage(data), ""},
        {"plain", std::vector<std::uint8_t>(100, 0x5A), ""},
        {"empty", {}, " is empty"},
        {"cut in half", packedImageWithStream(headerFor(size), cut),
         " is truncated: its packed data breaks off after "},
        {"damaged", packedImageWithStream(headerFor(size), damaged),
         " is damaged: its packed data cannot be inflated past byte "},
        {"header promises more", packedImageWithStream(headerFor(size + 1), stream),
         " is truncated: its packed data ends after " + std::to_string(size) + " of the " + std::to_string(size + 1)},
        {"header promises less", packedImageWithStream(headerFor(size - 1), stream),
         " is damaged: its packed data holds more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write("app.bin", c.file);
        const std::string reason = imageReadProblem(path.string());
        if (c.reason.empty()) {
            EXPECT_EQ(reason, "");
            continue;
        }
        EXPECT_EQ(reason.rfind(path.string() + c.reason, 0), 0u) << reason;
    }
}

TEST(FileProblemReason, SaysByHowMuchABinaryOutgrewTheFlash)
{
    TempDir dir;
    const auto plain = dir.write("app.bin", std::vector<std::uint8_t>(100, 0x5A));
    const auto packed = dir.write("packed.bin", packedImage(imageBytes(100)));
    // With its checksum word a binary of 100 bytes takes 104.
    EXPECT_EQ(binaryOversize(plain.string(), 104), "");
    EXPECT_EQ(binaryOversize(plain.string(), 64).rfind(plain.string() + " is larger than the flash by 40 bytes", 0),
              0u);
    EXPECT_EQ(binaryOversize(packed.string(), 100).rfind(packed.string() + " is larger than the flash by 4 bytes", 0),
              0u);
}

} // namespace
} // namespace quor::test
