/*
 * Tests the path helpers and the kilobyte size formatter, each driven by a table of inputs and
 * expected outputs. The program-path test relies on the test binary being named test_settings.
 */
#include "base/PathUtil.h"

#include "settings/SizeFormat.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor::test {
namespace {

TEST(PathUtil, NameAndExtensionParts)
{
    struct Case {
        std::string path;
        std::string name;
        std::string extension;
    };
    // Both '/' and '\' count as separators for the name part. A path with no dot gets the whole
    // path back as its extension part, as "noext" and "/trailing/" show.
    const std::vector<Case> cases = {
        {"/work/dir/image.bin", "image.bin", "bin"},
        {"c:\\work\\image.fls.bin", "image.fls.bin", "bin"},
        {"mixed\\dir/name", "name", "mixed\\dir/name"},
        {"noext", "noext", "noext"},
        {"/trailing/", "", "/trailing/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileNamePart(c.path), c.name);
        EXPECT_EQ(extensionPart(c.path), c.extension);
    }
}

TEST(PathUtil, StripTrailingSeparatorRemovesOneAndKeepsTheRoot)
{
    struct Case {
        std::string path;
        bool stripped;
        std::string after;
    };
    // Each call removes only one separator, so a path ending in two backslashes keeps one, and
    // "//" becomes "/". A lone "/" is kept as the root, but a lone backslash is stripped to empty.
    const std::vector<Case> cases = {
        {"/work/", true, "/work"}, {"c:\\dir\\\\", true, "c:\\dir\\"},
        {"/work", false, "/work"}, {"/", false, "/"},
        {"\\", true, ""},          {"", false, ""},
        {"//", true, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        EXPECT_EQ(stripTrailingSeparator(path), c.stripped);
        EXPECT_EQ(path, c.after);
    }
}

TEST(PathUtil, ProgramDirectoryHoldsTheRunningProgram)
{
    const std::string program = programFilePath();
    EXPECT_EQ(fileNamePart(program), "test_settings");
    // The directory comes back without a trailing slash, so appending "/test_settings" rebuilds
    // the full program path.
    EXPECT_EQ(programDirectory() + "/test_settings", program);
    EXPECT_TRUE(std::filesystem::is_directory(programDirectory()));
}

TEST(PathUtil, FileLengthOfRegularFilesOnly)
{
    TempDir dir;
    EXPECT_EQ(fileLength(dir.write("a.bin", std::string(1536, 'a')).string()), 1536u);
    EXPECT_EQ(fileLength(dir.write("empty.bin", std::string()).string()), 0u);
    // A missing path and a directory both give length 0, the same as an empty file.
    EXPECT_EQ(fileLength((dir.path() / "absent").string()), 0u);
    EXPECT_EQ(fileLength(dir.str()), 0u);
}

TEST(SizeFormat, KilobytesChangeDecimalsAtTenAndHundred)
{
    // Bytes are divided by 1024, then shown with two decimals below 10, one below 100 and none
    // from 100 up. The choice is made before rounding: 10239 bytes is 9.999 kilobytes, so it takes
    // two decimals and prints as 10.00.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0.00 Ko"},       {1536, "1.50 Ko"},  {10239, "10.00 Ko"},  {10240, "10.0 Ko"},
        {102399, "100.0 Ko"}, {102400, "100 Ko"}, {1048576, "1024 Ko"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(formatKilobytes(bytes), text);
    }
    const std::string huge = formatKilobytes(1e300); // every digit printed, the unit not cut off
    // 1e300 / 1024 is about 9.77e296, which has 297 integer digits, and " Ko" adds three
    // characters.
    EXPECT_EQ(huge.size(), 297u + 3u);
    EXPECT_EQ(huge.substr(huge.size() - 3), " Ko");
}

} // namespace
} // namespace quor::test
