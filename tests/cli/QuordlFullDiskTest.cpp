// Files quordl writes besides standard output: a write that fails (a full disk) fails the
// command with the file and the reason, never a success line, and leaves no cut-short file
// behind that could pass for the whole one.

#include "ChildProcess.h"
#include "QuordlRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A folder on a disk of `kilobytes`, a tmpfs mounted for the test (root only); unmounted when
// it goes. Without the right to mount, mounted() is false and the test is skipped.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes)
    {
        std::filesystem::create_directory(path());
        const ProgramRun mount = runProgram(
            {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(kilobytes) + "k", "tmpfs", path().string()}, ".");
        mounted_ = mount.exitStatus == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            runProgram({"umount", path().string()}, ".");
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    std::filesystem::path path() const { return dir_.path() / "disk"; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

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
