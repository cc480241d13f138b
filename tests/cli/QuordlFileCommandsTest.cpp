// The quordl commands that need no handset: e2p-check, inspect, pack and unpack.

#include "ChildProcess.h"
#include "QuordlRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct E2pCase {
    const char* name;
    std::string text;
    int exitStatus;
};

TEST(QuordlE2pCheck, ExitsWithTheResultCodeOfTheFirstError)
{
    const TempDir dir;
    const std::vector<E2pCase> cases = {
        {"valid", "WBattLev2\n7\n", 0},
        {"deprecated", "WVersHard\n1 2 3 4\n", 71},
        {"empty file", "", 72},
        {"negative u8", "WBattLev2\n-1\n", 73},
        {"unknown name", "WNoSuchParameter\n1\n", 74},
        {"u8 overflow", "WBattLev2\n256\n", 75},
        {"too large", "WBig 0x10 247 0\nx%ascii\n", 76},
        {"too many elements", "WBoardGain\n1 2\n", 77},
    };
    for (const E2pCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same check.e2p, so each run sees only that case's text.
        dir.write("check.e2p", c.text);
        const ProgramRun run = runProgram({quordlPath(), "e2p-check", "check.e2p"}, dir.path());
        // Streaming run.err shows quordl's own message when the status is wrong.
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    }

    // A file that cannot be opened gets status 70, apart from the parse errors 71 to 77 in the
    // table above.
    const ProgramRun missing = runProgram({quordlPath(), "e2p-check", "absent.e2p"}, dir.path());
    EXPECT_EQ(missing.exitStatus, 70);
    // The compiler's text as the job posts it, then which file and why.
    EXPECT_EQ(missing.err, "File not found\nquordl: cannot open " + (dir.path() / "absent.e2p").string() +
                               ": No such file or directory\n");
}

TEST(QuordlE2pCheck, PrintsThePacketsInSendingOrderUpToTheFailingOne)
{
    const TempDir dir;
    dir.write("first.e2p", "WBattLev2\n7\nWMyParam 0x10 2 0\n1 2 %u8\n");
    dir.write("second.e2p", "// calibration\nWBoardGain\n0x20\nWBattLev1\n1 2\n");
    dir.write("never.e2p", "WBattLev3\n1\n");

    const ProgramRun run =
        runProgram({quordlPath(), "e2p-check", "--packets", "first.e2p", "second.e2p", "never.e2p"}, dir.path());
    // 77 is the "too many elements" status, as in the table of the first test.
    EXPECT_EQ(run.exitStatus, 77);
    // Two packets from first.e2p, then the WBoardGain packet of second.e2p; the failing WBattLev1
    // and never.e2p print nothing.
    EXPECT_THAT(run.outLines(), ElementsAre("0E 07 24 20 01 00 00 07 0B", "0E 08 10 40 02 00 00 01 02 57",
                                            "0E 07 0A 20 01 00 00 20 02"));
    // The error names the file and the line, then the same text the job posts.
    EXPECT_EQ(run.err, "While parsing second.e2p, at line 5, Too many elements\n");
}

TEST(QuordlImages, PackInspectUnpackRoundTrip)
{
    const TempDir dir;
    std::string raw;
    // 70000 bytes is more than 16 bits can count, and i * 7 % 251 keeps the byte values varied.
    for (int i = 0; i < 70000; ++i)
        raw += static_cast<char>(i * 7 % 251);
    dir.write("nand.raw", raw);

    const ProgramRun pack = runProgram(
        {quordlPath(), "pack", "--target", "0x01000002", "--id", "1234ABCD", "nand.raw", "nand.wpb"}, dir.path());
    // The assert stops the test here, since inspect and unpack below need nand.wpb.
    ASSERT_EQ(pack.exitStatus, 0) << pack.err;

    const ProgramRun inspect = runProgram({quordlPath(), "inspect", "nand.wpb", "nand.raw"}, dir.path());
    ASSERT_EQ(inspect.exitStatus, 0) << inspect.err;
    // One block per file, in argument order; the raw file shows no header, target 0xFFFFFFFF and
    // image id 0.
    EXPECT_THAT(inspect.outLines(), ElementsAre("nand.wpb", "  packed         : yes", "  header version : 0x0103",
                                                "  data length    : 70000", "  target         : 0x01000002 Nand flash",
                                                "  image id       : 0x1234ABCD", "  flash binary   : no", "nand.raw",
                                                "  packed         : no", "  header version : none",
                                                "  data length    : 70000", "  target         : 0xFFFFFFFF",
                                                "  image id       : 0x00000000", "  flash binary   : yes"));

    const ProgramRun unpack = runProgram({quordlPath(), "unpack", "nand.wpb", "back.raw"}, dir.path());
    ASSERT_EQ(unpack.exitStatus, 0) << unpack.err;
    // Unpack must give back exactly the bytes that were packed.
    EXPECT_EQ(readFileText(dir.path() / "back.raw"), raw);

    const ProgramRun plain = runProgram({quordlPath(), "unpack", "nand.raw", "again.raw"}, dir.path());
    // Unpacking a file that was never packed fails with status 1.
    EXPECT_EQ(plain.exitStatus, 1);
    EXPECT_THAT(plain.err, HasSubstr("not a packed image"));
    const ProgramRun badTarget =
        runProgram({quordlPath(), "pack", "--target", "tarn2", "--id", "1", "nand.raw", "x.wpb"}, dir.path());
    // A target that is not a number fails with status 2, apart from the status 1 of the failed
    // unpack.
    EXPECT_EQ(badTarget.exitStatus, 2);
}

TEST(QuordlVersion, ComesFromTheVersionBlockEmbeddedInTheProgram)
{
    // Both spellings of the flag must give the same output.
    for (const char* flag : {"--version", "-V"}) {
        SCOPED_TRACE(flag);
        const ProgramRun run = runProgram({quordlPath(), flag}, ".");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // MatchesRegex must match the whole output: the name, four dotted numbers and one newline,
        // nothing more.
        EXPECT_THAT(run.out, ::testing::MatchesRegex("quordl [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"));
    }
}

} // namespace
} // namespace quor::test
