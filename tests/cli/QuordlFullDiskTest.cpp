// Files quordl writes besides standard output: a write that fails (a full disk) fails the
// command with the file and the reason, never a success line, and leaves no cut-short file
// behind that could pass for the whole one.

#include "ChildProcess.h"
#include "QuordlRig.h"
#include "support/SmallDisk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(QuordlFullDisk, UnpackToAFullDeviceFailsWithTheReason)
{
    const SampleRig rig;
    const ProgramRun device = runProgram({quordlPath(), "unpack", "firmware.wpb", "/dev/full"}, rig.workspace());
    EXPECT_EQ(device.exitStatus, 1);
    EXPECT_EQ(device.err, "quordl: cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "a device is not removed";
}

TEST(QuordlFullDisk, UnpackThatRunsOutOfSpaceLeavesNoFile)
{
    const SampleRig rig;
    const SmallDisk disk(64); // the firmware inflates to 640 KiB
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string out = (disk.path() / "firmware.raw").string();
    const ProgramRun run = runProgram({quordlPath(), "unpack", "firmware.wpb", out}, rig.workspace());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "quordl: cannot write " + out + ": No space left on device\n");
    EXPECT_FALSE(std::filesystem::exists(out)) << "a cut-short file would pass for the image";
}

// An upload that runs out of room, or that the handset cannot serve, fails with why; no file
// under the name asked for could pass for the flash's content.
TEST(QuordlFullDisk, UploadsThatCannotBeWrittenWholeFailWithTheReason)
{
    const SmallDisk disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const SampleRig rig;
    const std::string upload = (disk.path() / "flash.bin").string();
    struct Case {
        const char* name;
        std::vector<std::string> range;
        std::string reason;
        bool partial;
    };
    const Case cases[] = {
        {"full disk", {"--upload-start", "0", "--upload-size", "20000"}, "No space left on device", true},
        {"past the flash's end",
         {"--upload-start", "1FFF000", "--upload-size", "2000"},
         "the handset did not accept the read of the 8192 bytes at 0x01FFF000; nothing was read, so no file is left",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--upload-file", upload};
        arguments.insert(arguments.end(), c.range.begin(), c.range.end());
        const ProgramRun run = runProgram(rig.flash(arguments), rig.workspace());
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_THAT(run.out, HasSubstr("Fails to upload"));
        EXPECT_THAT(run.out, HasSubstr("Upload into " + upload + " failed: " + c.reason));
        EXPECT_FALSE(std::filesystem::exists(upload));
        EXPECT_EQ(std::filesystem::exists(upload + ".partial"), c.partial);
        std::filesystem::remove(upload + ".partial");
    }
}

TEST(QuordlFullDisk, CaptureThatRunsOutOfSpaceFailsTheJobThatCompleted)
{
    const SmallDisk disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const SampleRig rig;
    const std::string capture = (disk.path() / "job.pcap").string();
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "plain");
        std::vector<std::string> arguments = {"--bin", "firmware.wpb", "--capture", capture};
        if (json)
            arguments.push_back("--json");
        const ProgramRun run = runProgram(rig.flash(arguments), rig.workspace());
        EXPECT_EQ(run.exitStatus, 1);
        // The job's own result is still reported.
        EXPECT_THAT(run.out, HasSubstr("firmware.wpb is downloaded successfully"));
        EXPECT_THAT(run.err, HasSubstr("quordl: cannot write the capture file " + capture +
                                       ": No space left on device; it holds the transfers up to that point\n"));
        EXPECT_THAT(run.err, Not(HasSubstr("USB capture written")));
        if (json) {
            EXPECT_THAT(run.outLines().back(), HasSubstr(R"("outcome":"completed","warnings":[],"exitStatus":1})"));
        }
    }
}

} // namespace
} // namespace quor::test
