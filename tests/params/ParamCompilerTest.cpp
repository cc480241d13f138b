/*
 * Tests the compiler that reads parameter text files, turns each complete entry into a packet for
 * a sink, and reports progress and at most one status message through a reporter. compileText
 * writes the input to a temporary file and compiles it into a collecting sink. The packets come
 * back as hex lines, compared with ones built by packet(). The tests cover the grammar, errors
 * with their reported lines, progress percentages over one or several files, the stop flag, a
 * failing sink and a missing file.
 */
#include "params/ParamCompiler.h"

#include "job/ResultCodes.h"
#include "params/DwlException.h"
#include "params/ParamPacketCollector.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::test {
namespace {

// Records every progress and status call in order, so a test can compare the whole sequence.
class RecordingReporter : public ParamReporter {
public:
    void progress(int percent) override { progressValues.push_back(percent); }
    void status(const std::string& text) override { statuses.push_back(text); }

    std::vector<int> progressValues;
    std::vector<std::string> statuses;
};

// A packet as the handset must receive it, for comparing whole compile runs.
std::string packet(std::uint16_t id, std::vector<std::uint8_t> data)
{
    // Layout: 0x0E, a length byte counting everything after it (data + 6), the id low byte then
    // high byte, the data size, two zero bytes, the data, and finally the XOR of all earlier
    // bytes. For id 0x2023 with data {5}, the bytes are 0E 07 23 20 01 00 00 05 and the checksum
    // is 0E.
    std::vector<std::uint8_t> bytes = {0x0E,
                                       static_cast<std::uint8_t>(data.size() + 6),
                                       static_cast<std::uint8_t>(id),
                                       static_cast<std::uint8_t>(id >> 8),
                                       static_cast<std::uint8_t>(data.size()),
                                       0,
                                       0};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t checksum = 0;
    for (auto byte : bytes)
        checksum ^= byte;
    bytes.push_back(checksum);
    return ParamPacketCollector::hexLine(bytes);
}

// Expected packets shared by several tests below.
const std::string kBattLev1Is1 = packet(0x2023, {1});
const std::string kBattLev2Is2 = packet(0x2024, {2});

// The results of one compile. The path is kept because error messages quote it.
struct CompileRun {
    int result = -1;
    std::vector<std::string> packets;
    RecordingReporter reporter;
    std::string path;
};

// The total passed to the compiler is this file's size, so progress reaches 100 at the file's end.
// keepGoing is 1 by default; passing 0 asks the compiler to stop after a parameter.
CompileRun compileText(const std::string& content, std::int32_t keepGoing = 1)
{
    TempDir dir;
    CompileRun run;
    run.path = dir.write("params.e2p", content).string();
    ParamPacketCollector sink;
    ParamCompiler compiler(sink, run.reporter, static_cast<std::int64_t>(content.size()), keepGoing);
    run.result = compiler.compile(run.path);
    for (const auto& bytes : sink.packets())
        run.packets.push_back(ParamPacketCollector::hexLine(bytes));
    return run;
}

std::string repeatLines(const std::string& line, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += line;
    return all;
}

struct GrammarCase {
    const char* title;
    std::string input;
    std::vector<std::string> packets;
    int line = 0; // reported line of the failure; 0 for success
    std::string message = {};
    int result = RESULT_OK;
};

TEST(ParamCompiler, CompilesEntriesAndReportsTheFirstError)
{
    const std::vector<GrammarCase> cases = {
        // Entries that compile.
        {"table entry", "WBattLev1\n5\n", {"0E 07 23 20 01 00 00 05 0E"}},
        {"table entry without final line end", "WBattLev1\n1", {kBattLev1Is1}},
        {"numbers over lines, free text ignored",
         "WMsCm2 // four\n1 2 note 3 4\n\n5 6 // c\n",
         {packet(0x2014, {1, 2, 5, 6})}},
        {"typed entry",
         "WMyParam 0x10 8 0\n1 2 %u8\n-5 %s16\n0x1234 %u32\n",
         {packet(0x4010, {1, 2, 0xFB, 0xFF, 0x34, 0x12, 0, 0})}},
        {"typed text", "WGreet 0x30 10 0\nHello%ascii\n", {packet(0x4030, {'H', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0})}},
        {"groups share a line", "WT 0x11 3 99\n\n1 %u8 2 3 %u8\n", {packet(0x4011, {1, 2, 3})}},
        {"entries in sequence", "// header\nWBattLev1\n1\n\nWBattLev2\n2\n", {kBattLev1Is1, kBattLev2Is2}},

        // Syntax errors.
        {"empty file", "", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"only comments and blank lines", "// a\n\n  // b\n", {}, 3, "parse error", RESULT_E2P_SYNTAX},
        {"header with two numbers", "WT 0x10 8\n1 %u8\n", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"table name followed by a number", "WBattLev1 5\n5\n", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"free text right after a name", "WBattLev1 note\n5\n", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"numbers without type keyword", "WT 1 2 0\n1 2\n", {}, 2, "parse error", RESULT_E2P_SYNTAX},
        {"line end inside a group", "WT 1 1 0\n1\n%u8\n", {}, 2, "parse error", RESULT_E2P_SYNTAX},
        {"lone %ascii", "WT 1 1 0\n%ascii\n", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"name without data", "WBattLev1\nWBattLev2\n2\n", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"header without data at the end", "WT 1 1 0\n", {}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"invalid character inside a line", "WBattLev1\n3x\n", {}, 1, "Invalid character", RESULT_E2P_SYNTAX},

        // An entry that can complete is completed and sent before the unexpected token.
        {"two type keywords", "WT 0x12 1 0\n1 %u8 %u8\n", {packet(0x4012, {1})}, 1, "parse error", RESULT_E2P_SYNTAX},
        {"free text in a typed entry",
         "WT 0x12 1 0\n1 %u8 note\n",
         {packet(0x4012, {1})},
         1,
         "parse error",
         RESULT_E2P_SYNTAX},
        {"stray keyword after table values",
         "WBattLev1\n1\n%u8\n",
         {kBattLev1Is1},
         2,
         "parse error",
         RESULT_E2P_SYNTAX},
        {"open group blocks completion", "WT 0x12 1 0\n1 %u8\n2\n", {}, 3, "parse error", RESULT_E2P_SYNTAX},

        // Errors of the values, reported where the scanner stands.
        {"third entry fails after two were sent",
         "WBattLev1\n1\nWBattLev2\n2\nWBoardGain\n1 2\n",
         {kBattLev1Is1, kBattLev2Is2},
         6,
         "Too many elements",
         RESULT_E2P_SIZE_MISMATCH},
        {"completion error above the next name",
         "WBoardGain\n1 2\n\n// c\nWBattLev1\n3\n",
         {},
         4,
         "Too many elements",
         RESULT_E2P_SIZE_MISMATCH},
        {"range error when the keyword is read",
         "WT 1 2 0\n1 %u8\n2 3 300 %u8\n",
         {},
         2,
         "u8 value overflow",
         RESULT_E2P_OVERFLOW},
        {"typed size mismatch", "WT 1 4 0\n1 2 3 %u8\n", {}, 2, "Not enough data", RESULT_E2P_SIZE_MISMATCH},
        {"unknown parameter", "Wbattlev2\n3\n", {}, 2, "Unknown parameter battlev2", RESULT_E2P_UNKNOWN_PARAMETER},
        {"deprecated row",
         "WVersHard\n1 2 3 4\n",
         {},
         2,
         "Deprecated function, convert to new format",
         RESULT_E2P_DEPRECATED},
        {"expecting unsigned", "WT 1 1 0\n-1 %u8\n", {}, 1, "Expecting unsigned value", RESULT_E2P_TYPE},
        {"bit field value",
         "WNewParamPwRamp\n" + repeatLines("0 0 0 4096 0\n", 22),
         {},
         23,
         "Invalid bit field value",
         RESULT_E2P_TYPE},
        {"huge declared text", "WT 1 0xFFFFFFF8 0\nHi%ascii\n", {}, 2, "parameter too large", RESULT_E2P_TOO_LARGE},
    };
    // Each case compiles in its own temporary directory with a fresh reporter, so no state passes
    // between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const CompileRun run = compileText(c.input);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.packets, c.packets);
        if (c.line == 0) {
            EXPECT_TRUE(run.reporter.statuses.empty());
        } else {
            const std::string expected =
                "While parsing " + run.path + ", at line " + std::to_string(c.line) + ", " + c.message;
            EXPECT_EQ(run.reporter.statuses, std::vector<std::string>{expected});
        }
    }
}

// 2000 copies of two entries give 4000 packets. A 120-value LndStack entry and one typed entry of
// 200 values make 4002.
TEST(ParamCompiler, OrdinaryFilesStayFarFromTheStackLimit)
{
    std::string input;
    for (int i = 0; i < 2000; ++i)
        input += "WBattLev1\n1 // one\nWT 0x40 5 0\n1 2 %u8 3 %s8\n4 %u16 // x\n\n";
    input += "WLndStack\n" + repeatLines("1 2 3 4 5 6 7 8 9 10\n", 12);
    input += "WT 0x41 200 0\n" + repeatLines("7 ", 200) + "%u8\n";
    const CompileRun run = compileText(input);
    EXPECT_EQ(run.result, RESULT_OK);
    EXPECT_TRUE(run.reporter.statuses.empty());
    EXPECT_EQ(run.packets.size(), 4002u);
}

TEST(ParamCompiler, ProgressFollowsTheBytesConsumed)
{
    // The first entry completes once the next name has been read (21 of 24 bytes), the
    // second at the end of the file.
    const CompileRun run = compileText("WBattLev1\n1\nWBattLev2\n2\n");
    // 21 x 100 / 24 = 87.5, reported as 87, so the percentage is rounded down.
    EXPECT_EQ(run.reporter.progressValues, (std::vector<int>{87, 100}));
}

// With a total of 0 no percentage is reported, but the entry is still compiled and sent.
TEST(ParamCompiler, NoProgressWithoutATotal)
{
    TempDir dir;
    const auto path = dir.write("p.e2p", "WBattLev1\n1\n").string();
    ParamPacketCollector sink;
    RecordingReporter reporter;
    const std::int32_t keepGoing = 1;
    ParamCompiler compiler(sink, reporter, 0, keepGoing);
    EXPECT_EQ(compiler.compile(path), RESULT_OK);
    EXPECT_TRUE(reporter.progressValues.empty());
    EXPECT_EQ(sink.packets().size(), 1u);
}

// One compiler spans both files. bytesBefore adds up the sizes already read, 12 + 12 = 24, so the
// first file ends at 12 / 24 = 50 percent and the second at 100.
TEST(ParamCompiler, LaterFilesCountTheEarlierOnes)
{
    TempDir dir;
    const std::string first = "WBattLev1\n1\n";
    const std::string second = "WBattLev2\n2\n";
    ParamPacketCollector sink;
    RecordingReporter reporter;
    const std::int32_t keepGoing = 1;
    ParamCompiler compiler(sink, reporter, static_cast<std::int64_t>(first.size() + second.size()), keepGoing);
    EXPECT_EQ(compiler.compile(dir.write("a.e2p", first).string()), RESULT_OK);
    EXPECT_EQ(compiler.compile(dir.write("b.e2p", second).string()), RESULT_OK);
    EXPECT_EQ(compiler.bytesBefore(), 24);
    EXPECT_EQ(reporter.progressValues, (std::vector<int>{50, 100}));
}

TEST(ParamCompiler, StopsAfterAParameterWhenTheFlagDrops)
{
    const CompileRun run = compileText("WBattLev1\n1\nWBattLev2\n2\n", 0);
    EXPECT_EQ(run.result, RESULT_E2P_SYNTAX);
    EXPECT_EQ(run.packets, std::vector<std::string>{kBattLev1Is1});
    EXPECT_EQ(run.reporter.statuses,
              std::vector<std::string>{"While parsing " + run.path + ", at line 2, EEPROM download aborted by user"});
}

// Every send throws a communication-kind dwl_exception.
class FailingSink : public ParamSink {
public:
    void sendParameter(std::span<std::uint8_t>) override
    {
        throw dwl_exception("There's an error on communication", ParamErrorKind::Communication);
    }
};

// The exception from the sink becomes RESULT_E2P_COMMUNICATION with a located status message, and
// no progress is reported for the failed entry.
TEST(ParamCompiler, SinkFailureEndsTheCompile)
{
    TempDir dir;
    const auto path = dir.write("p.e2p", "WBattLev1\n1\n").string();
    FailingSink sink;
    RecordingReporter reporter;
    const std::int32_t keepGoing = 1;
    ParamCompiler compiler(sink, reporter, 12, keepGoing);
    EXPECT_EQ(compiler.compile(path), RESULT_E2P_COMMUNICATION);
    EXPECT_TRUE(reporter.progressValues.empty());
    EXPECT_EQ(reporter.statuses,
              std::vector<std::string>{"While parsing " + path + ", at line 2, There's an error on communication"});
}

// Both an absent file and a directory path give RESULT_E2P_FILE_IO. The status is a bare "File not
// found", without the "While parsing" prefix.
TEST(ParamCompiler, MissingFileIsFileNotFound)
{
    TempDir dir;
    for (const std::string& path : {(dir.path() / "absent.e2p").string(), dir.str()}) {
        SCOPED_TRACE(path);
        ParamPacketCollector sink;
        RecordingReporter reporter;
        const std::int32_t keepGoing = 1;
        ParamCompiler compiler(sink, reporter, 0, keepGoing);
        EXPECT_EQ(compiler.compile(path), RESULT_E2P_FILE_IO);
        EXPECT_EQ(reporter.statuses, std::vector<std::string>{"File not found"});
    }
}

} // namespace
} // namespace quor::test
