// quordl itself on the emulated bus: what a user whose handset cannot be opened reads, and a
// handset that stops answering, given up after --timeout or waited for until aborted.

#include "EmulatedBus.h"
#include "cli/ChildProcess.h"
#include "cli/JsonLine.h"
#include "link/HandsetName.h"
#include "link/TargetLink.h"
#include "support/jobs/BootFolder.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;

// The status text a job shows when it cannot open the handset; the permission and busy tests both
// expect it in quordl's error output, followed by the reason.
constexpr const char* kCantOpen = "Can't Open Device. Check Your USB Connection";

// Runs the quordl binary against the emulated bus, always from this fixture's own boot folder and
// with an environment that lets a sanitized quordl start behind the preload.
class QuordlOverUsb : public EmulatedBus {
protected:
    // quordl with these arguments; run as an unprivileged user when the test runs as root, who
    // would open any device node.
    std::vector<std::string> quordl(const std::vector<std::string>& arguments, bool unprivileged = false)
    {
        std::vector<std::string> command;
        // Only a root test needs the setpriv prefix, since root would open the node anyway: the
        // testbed is shared with other users first, then quordl runs as uid and gid 65534 with no
        // supplementary groups. Without root the command is quordl alone.
        if (unprivileged && ::geteuid() == 0) {
            testbed.shareWithOtherUsers();
            command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        // quordl's path follows the "--" of the prefix, so its own arguments are never taken as
        // setpriv options.
        command.push_back(QUORDL_PATH);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    // The preload comes first in quordl too, where AddressSanitizer would refuse to start
    // behind it (see SanitizerOptions.cpp).
    std::vector<std::string> environment() const
    {
        // Any options already in ASAN_OPTIONS are kept and the link-order check is appended after
        // a colon: "detect_leaks=0" gives "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
        // and no setting gives "ASAN_OPTIONS=verify_asan_link_order=0".
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    }

    ProgramRun run(const std::vector<std::string>& command)
    {
        return runProgram(command, folder.path(), environment());
    }

    BootFolder folder;
};

TEST_F(QuordlOverUsb, ANodeWithoutAccessIsExplainedByDevicesAndByTheJob)
{
    auto model = std::make_shared<HandsetModel>();
    EmulatedHandset& handset = addHandset(model);
    handset.denyAccess();

    // Both devices runs and the info run are unprivileged, so the denied node really cannot be
    // opened.
    const ProgramRun devices = run(quordl({"devices"}, true));
    EXPECT_EQ(devices.exitStatus, 1);
    // One tab-separated line per handset, naming its access state, while the hints on fixing
    // permissions go to stderr.
    EXPECT_EQ(devices.out, handsetName(handset.interfacePath()) + "\t" + handset.interfacePath() + "\tno permission\n");
    EXPECT_THAT(devices.err,
                AllOf(HasSubstr("no permission to open the handset (/dev/bus/usb/001/002: LIBUSB_ERROR_ACCESS)"),
                      HasSubstr("udev rule"), HasSubstr("udevadm control --reload-rules"), HasSubstr("Log out and in"),
                      HasSubstr("plugdev")));
    // With --json the same answer is one device record and a finished record carrying exit status
    // 1.
    const ProgramRun json = run(quordl({"devices", "--json"}, true));
    ASSERT_EQ(json.outLines().size(), 2u) << json.out;
    EXPECT_EQ(recordBody(json.outLines().front()), R"({"kind":"device","name":")" +
                                                       handsetName(handset.interfacePath()) + R"(","path":")" +
                                                       handset.interfacePath() + R"(","access":"no permission"})");
    EXPECT_EQ(recordBody(json.outLines().back()), R"({"kind":"finished","outcome":"failed","exitStatus":1})");

    const ProgramRun job = run(quordl({"info"}, true));
    EXPECT_EQ(job.exitStatus, 1);
    EXPECT_THAT(job.err, AllOf(HasSubstr(std::string(kCantOpen) + "\nquordl: no permission to open the handset"),
                               HasSubstr("LIBUSB_ERROR_ACCESS"), HasSubstr("plugdev")));
    // The job gives up at opening, before any claim of the interface.
    EXPECT_EQ(handset.claims(), 0);
}

TEST_F(QuordlOverUsb, AHandsetHeldByAnotherProgramIsBusy)
{
    auto model = std::make_shared<HandsetModel>();
    EmulatedHandset& handset = addHandset(model);
    // The holder keeps its claim until closeLink below, so every quordl run in between finds the
    // interface taken.
    TargetLink holder(std::make_shared<LibusbBus>()); // another program's claim
    ASSERT_TRUE(holder.openLink());

    const ProgramRun devices = run(quordl({"devices"}));
    EXPECT_EQ(devices.exitStatus, 1);
    EXPECT_EQ(devices.out, handsetName(handset.interfacePath()) + "\t" + handset.interfacePath() + "\tbusy\n");
    EXPECT_THAT(devices.err, HasSubstr("the handset is busy: another program holds it (/dev/bus/usb/001/002: "
                                       "LIBUSB_ERROR_BUSY)"));
    const ProgramRun job = run(quordl({"info"}));
    EXPECT_EQ(job.exitStatus, 1);
    EXPECT_THAT(job.err, AllOf(HasSubstr(kCantOpen), HasSubstr("the handset is busy")));
    // quordl's own attempts add no claim to the count.
    EXPECT_EQ(handset.claims(), 1) << "the holder's claim only";

    holder.closeLink();
    // Once the holder lets go, the same command succeeds with nothing on stderr.
    const ProgramRun free = run(quordl({"devices"}));
    EXPECT_EQ(free.exitStatus, 0) << free.err;
    EXPECT_EQ(free.out, handsetName(handset.interfacePath()) + "\t" + handset.interfacePath() + "\tok\n");
    EXPECT_EQ(free.err, "");
}

TEST_F(QuordlOverUsb, AStalledHandsetIsGivenUpAfterTheTimeoutAndWaitedForWithoutOne)
{
    HandsetFaults faults;
    faults.stallCommand = 1; // command 1 never gets its answer
    auto model = std::make_shared<HandsetModel>();
    model->setFaults(faults);
    EmulatedHandset& handset = addHandset(model);

    const auto started = std::chrono::steady_clock::now();
    // With a 2 s timeout the run must end well inside 12 s and exit 1.
    const ProgramRun timed = run(quordl({"info", "--json", "--timeout", "2"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
    EXPECT_EQ(timed.exitStatus, 1);
    const std::vector<std::string> lines = timed.outLines();
    ASSERT_GE(lines.size(), 2u);
    // The failed status comes just before the last line, which is the finished record.
    EXPECT_EQ(recordBody(lines[lines.size() - 2]),
              R"({"kind":"status","text":"getting the information of flash device fails"})");
    EXPECT_THAT(timed.err, HasSubstr("quordl: the handset stopped answering: no transfer completed for 2 s"));
    EXPECT_FALSE(handset.claimed());

    model->setFaults(faults); // the countdown again
    // Started as a child process so the test can watch its output while it waits and then signal
    // it.
    ChildProcess untimed(quordl({"info", "--json"}), folder.path(), environment());
    // No line containing "finished" within 4 s shows that the job is still waiting.
    EXPECT_FALSE(
        untimed.waitForLine([](const std::string& line) { return line.find("finished") != std::string::npos; }, 4s))
        << "without a timeout the job waits for the handset";
    // SIGINT aborts the job: exit status 3, an aborted finished record, and no timeout message on
    // stderr.
    untimed.signal(SIGINT);
    const ProgramRun aborted = untimed.finish(30s);
    EXPECT_EQ(aborted.exitStatus, 3) << aborted.err;
    ASSERT_FALSE(aborted.outLines().empty());
    EXPECT_EQ(recordBody(aborted.outLines().back()),
              R"({"kind":"finished","outcome":"aborted","warnings":[],"exitStatus":3})");
    EXPECT_THAT(aborted.err, ::testing::Not(HasSubstr("stopped answering")));
}

} // namespace
} // namespace quor::test
