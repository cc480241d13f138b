// What quordl writes itself: JSON string literals, information lines for a terminal, and the
// progress line among the other lines.

#include "JsonLine.h"
#include "cli/JsonText.h"
#include "cli/ProgressBar.h"
#include "cli/ReportPrinter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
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

// A stream in memory, for what the printer writes.
class MemoryStream {
public:
    MemoryStream() : file_(::open_memstream(&data_, &size_)) {}
    ~MemoryStream()
    {
        std::fclose(file_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* file() const { return file_; }
    // Everything written since the last call.
    std::string take()
    {
        std::fflush(file_);
        std::string text(data_, size_);
        const std::string fresh = text.substr(taken_);
        taken_ = text.size();
        return fresh;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
    std::size_t taken_ = 0;
};

constexpr const char* kClearLine = "\r\033[K";

TEST(CliText, ProgressLineNeverSharesALineWithOtherOutput)
{
    for (const bool outIsTerminal : {true, false}) {
        SCOPED_TRACE(outIsTerminal ? "standard output on the terminal" : "standard output piped (| tee log)");
        MemoryStream out;
        MemoryStream err;
        ReportPrinter printer(OutputMode::Plain, out.file(), err.file(), Terminals{outIsTerminal, true});
        auto now = ProgressBar::Clock::time_point{} + 1h;
        printer.setClock([&now] { return now; });

        printer.progress(10);
        EXPECT_THAT(err.take(), HasSubstr(" 10%"));
        printer.status("Finalize binary download ...");
        EXPECT_EQ(out.take(), "Finalize binary download ...\n");
        const std::string afterStatus = err.take();
        ASSERT_THAT(afterStatus, ::testing::StartsWith(kClearLine)) << "cleared before the line is written";
        if (outIsTerminal) {
            EXPECT_THAT(afterStatus, HasSubstr(" 10%")) << "redrawn below the line at once";
        } else {
            // The reader writes the line to the terminal later: the progress line waits for it.
            EXPECT_EQ(afterStatus, kClearLine);
            printer.progress(20);
            printer.tick();
            EXPECT_EQ(err.take(), "");
            now += 1s;
            printer.tick();
            EXPECT_THAT(err.take(), HasSubstr(" 20%"));
        }

        // quordl's own words on the terminal: the progress line is cleared first, then redrawn.
        printer.detail("cannot open /w/a.bin: No such file or directory");
        const std::string detail = err.take();
        EXPECT_THAT(detail, ::testing::StartsWith(std::string(kClearLine) +
                                                  "quordl: cannot open /w/a.bin: No such file or directory\n"));
        printer.finish(JobOutcome::Failed);
        EXPECT_EQ(err.take(), kClearLine);
        EXPECT_EQ(out.take(), "");
    }
}

// Two jobs on one terminal: their lines carry their names, their records a "device", and each
// has its own progress row; a line from either clears both rows first and draws them again
// below it.
TEST(CliText, SeveralJobsShareTheTerminalWithOneProgressRowEach)
{
    MemoryStream out;
    MemoryStream err;
    const Terminals terminals{true, true};
    auto board = std::make_shared<ProgressBoard>(err.file(), true);
    auto now = ProgressBar::Clock::time_point{} + 1h;
    board->setClock([&now] { return now; });
    ReportPrinter left(OutputMode::Plain, out.file(), err.file(), terminals, board, "1-1.4");
    ReportPrinter right(OutputMode::Plain, out.file(), err.file(), terminals, board, "bench-2");

    left.progress(10);
    right.progress(70);
    const std::string rows = err.take();
    EXPECT_THAT(rows, HasSubstr("\n\rbench-2 [")) << "the second row under the first";
    EXPECT_THAT(rows, HasSubstr("1-1.4 ["));

    right.status("Downloading Bootstrap...");
    EXPECT_EQ(out.take(), "bench-2: Downloading Bootstrap...\n");
    const std::string redrawn = err.take();
    // Both rows removed (the cursor goes up one line for the second), then drawn again.
    EXPECT_THAT(redrawn, ::testing::StartsWith(std::string(kClearLine) + "\033[A\033[K"));
    EXPECT_THAT(redrawn, HasSubstr(" 10%"));
    EXPECT_THAT(redrawn, HasSubstr(" 70%"));

    // A finished job's row goes; the other stays.
    left.finish(JobOutcome::Completed);
    const std::string after = err.take();
    EXPECT_THAT(after, HasSubstr(" 70%"));
    EXPECT_THAT(after.substr(after.rfind('\r')), Not(HasSubstr("1-1.4")));

    MemoryStream json;
    ReportPrinter records(OutputMode::Json, json.file(), err.file(), Terminals{}, board, "1-1.4");
    records.status("Downloading Bootstrap...");
    records.finish(JobOutcome::Failed);
    std::istringstream lines(json.take());
    std::vector<std::string> bodies;
    for (std::string line; std::getline(lines, line);)
        bodies.push_back(recordBody(line, true));
    EXPECT_THAT(bodies,
                ElementsAre(R"({"kind":"status","device":"1-1.4","text":"Downloading Bootstrap..."})",
                            R"({"kind":"finished","device":"1-1.4","outcome":"failed","warnings":[],"exitStatus":1})"));
}

} // namespace
} // namespace quor::test
