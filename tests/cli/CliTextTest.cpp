// What quordl writes itself: JSON string literals, information lines for a terminal, and the
// progress line.

#include "cli/JsonText.h"
#include "cli/ProgressBar.h"
#include "cli/ReportPrinter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(CliText, JsonStringEscapesWhatJsonForbidsAndKeepsUtf8)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"Fails to open a.bin", R"("Fails to open a.bin")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"A:1\r\nB:2\t\x01\x7F", R"("A:1\r\nB:2\t\u0001\u007f")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        // Not UTF-8: a lone continuation byte, a truncated sequence, an overlong slash.
        {"\x80 \xC3 \xC0\xAF", R"("\u0080 \u00c3 \u00c0\u00af")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonString(c.text), c.json);
    }
}

TEST(CliText, InformationLinesAreSplitAndMadePrintable)
{
    EXPECT_THAT(displayLines("FLASH_NAME:A\r\n\r\nFLASH_ROM_SIZE:1\rX\x1B[2J\nlast"),
                ElementsAre("FLASH_NAME:A", "FLASH_ROM_SIZE:1", "X?[2J", "last"));
}

TEST(CliText, ProgressLineShowsTheStepsPercentElapsedAndTimeLeft)
{
    ProgressBar bar;
    const auto start = ProgressBar::Clock::time_point{} + 1h;
    bar.update(0, start);
    EXPECT_THAT(bar.render(start + 3s, 80), HasSubstr("  0%   0:03 elapsed  --:-- left"));
    bar.update(25, start + 10s);
    EXPECT_THAT(bar.render(start + 10s, 80), HasSubstr(" 25%   0:10 elapsed   0:30 left"));
    bar.update(150, start + 20s); // ignored, like the desktop window does
    bar.update(40, start + 20s);
    EXPECT_THAT(bar.render(start + 20s, 80), HasSubstr(" 40%   0:20 elapsed   0:30 left"));
    // A lower value is the next step: its clock starts again.
    bar.update(10, start + 100s);
    EXPECT_THAT(bar.render(start + 104s, 80), HasSubstr(" 10%   0:04 elapsed   0:36 left"));
    EXPECT_LT(bar.render(start + 104s, 40).size(), 40u) << "never wider than the terminal";
}

} // namespace
} // namespace quor::test
