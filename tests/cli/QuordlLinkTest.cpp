// quordl and the link to the handset: giving a handset that stopped answering up, and the USB
// capture of a job, read back by tcpdump and replayed as a handset by a fresh job.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"
#include "base/ByteOrder.h"
#include "engine/DownloadJob.h"
#include "link/CaptureFile.h"
#include "link/Protocol.h"
#include "link/ReplayBus.h"
#include "request/SettingsRequest.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kStoppedAnswering = "quordl: the handset stopped answering";

struct TimeoutCase {
    const char* name;
    std::string handsetIni;
    std::vector<std::string> arguments; // after "quordl flash --simulate STATE"
    std::string settingsIni;            // written as settings.ini in the workspace when not empty
    int exitStatus;
    std::string lastOut;
    bool gaveUp;
};

// A handset that stops answering is given up after the timeout, from the command line or the
// settings file, and the job ends with the failing step's own text. Exchanges that take longer
// than the timeout as a whole, an erase polled for seconds or a long upload, never trip it.
TEST(QuordlTimeout, AStalledHandsetIsGivenUpAndABusyOneIsNot)
{
    const std::vector<TimeoutCase> cases = {
        {"stalled, --timeout",
         "[faults]\nstall_command = 1\n",
         {"--bin", "firmware.wpb", "--timeout", "1"},
         "",
         1,
         "getting the information of flash device fails",
         true},
        {"stalled, settings file",
         "[faults]\nstall_command = 1\n",
         {"--bin", "firmware.wpb", "--settings", "settings.ini"},
         "[Advanced]\r\nInactivity Timeout=1\r\n",
         1,
         "getting the information of flash device fails",
         true},
        {"erase longer than the timeout",
         "[timing]\ncontrol_delay_us = 3000\n",
         {"--erase-whole", "--timeout", "1"},
         "",
         0,
         "Erase whole flash OK",
         false},
        {"upload longer than the timeout",
         "[timing]\nbytes_per_second_in = 1000000\n",
         {"--upload-file", "up.bin", "--upload-start", "0", "--upload-size", "200000", "--timeout", "1"},
         "",
         0,
         "flash data is uploaded successfully",
         false},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleRig rig(c.handsetIni);
        if (!c.settingsIni.empty())
            std::ofstream(rig.workspace() / "settings.ini")
                << "[Download]\r\nWorking Dir=" << rig.workspace().string() << "\r\n"
                << c.settingsIni;
        const auto started = std::chrono::steady_clock::now();
        const ProgramRun run = runProgram(rig.flash(c.arguments), rig.workspace());
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        ASSERT_FALSE(run.outLines().empty());
        EXPECT_EQ(run.outLines().back(), c.lastOut);
        if (c.gaveUp) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
            EXPECT_THAT(run.err, HasSubstr(std::string(kStoppedAnswering) + ": no transfer completed for 1 s"));
        } else {
            EXPECT_THAT(run.err, Not(HasSubstr(kStoppedAnswering)));
        }
    }
}

std::vector<std::string> jsonStatuses(const ProgramRun& run)
{
    std::vector<std::string> statuses;
    for (const std::string& line : run.outLines()) {
        std::string problem;
        const auto object = parseJsonLine(line, problem);
        if (object && std::get<std::string>(object->at("kind")) == "status")
            statuses.push_back(std::get<std::string>(object->at("text")));
    }
    return statuses;
}

// A job of the sample workspace run in this process over the bus, with the workspace's boot
// files; what its window saw.
struct ReplayedJob {
    JobOutcome outcome = JobOutcome::NotRun;
    std::vector<std::string> statuses;
};

ReplayedJob runSampleJob(const SampleRig& rig, std::shared_ptr<UsbBus> bus)
{
    BootFolder folder; // the job reads the boot files from the current folder
    folder.writeBootstrap(readFileBytes(rig.workspace() / "bootrom_c.bin"));
    folder.writeDownloader(readFileBytes(rig.workspace() / "quor_downloader.bin"));
    JobOptions options = defaultRequest();
    options.workingDir = rig.workspace().string();
    for (std::size_t i = 0; i + 1 < kAllSampleFiles.size(); i += 2) {
        const std::string& option = kAllSampleFiles[i];
        auto& list = option == "--bin"   ? options.binFiles
                     : option == "--e2p" ? options.e2pFiles
                     : option == "--cus" ? options.cusFiles
                                         : options.nandFiles;
        list.push_back(kAllSampleFiles[i + 1]);
    }
    RecordingWindow window;
    DownloadJob job(std::move(bus), window.flashValues());
    ReplayedJob result;
    result.outcome = runToEnd(job, &window, options, fastTiming(), 60s);
    result.statuses = window.statuses();
    return result;
}

std::vector<UsbmonEvent> readEvents(const std::filesystem::path& file)
{
    std::vector<UsbmonEvent> events;
    std::string problem;
    EXPECT_TRUE(readCaptureFile(file.string(), events, problem)) << problem;
    return events;
}

// The answer to the first data packet of this code: the status byte of the control that ends
// its transfer.
UsbmonEvent* answerToFirstPacket(std::vector<UsbmonEvent>& events, std::uint8_t code)
{
    auto isPacket = [code](const UsbmonEvent& e) {
        return e.type == kUsbmonSubmit && e.transferType == kUsbmonBulk && !e.isIn() && e.data.size() >= kFrameSize &&
               readLe32(e.data, 0) == kStartMarker && e.data[kFrameCodeOffset] == code;
    };
    auto packet = std::find_if(events.begin(), events.end(), isPacket);
    auto answer = std::find_if(packet, events.end(), [](const UsbmonEvent& e) {
        return e.type == kUsbmonComplete && e.transferType == kUsbmonControl && e.isIn() && e.data.size() == 1;
    });
    return answer == events.end() ? nullptr : &*answer;
}

TEST(QuordlCapture, AWholeJobIsRecordedReadByTcpdumpAndReplayedToTheSameResults)
{
    const SampleRig rig;
    const std::filesystem::path capture = rig.state().parent_path() / "job.pcap";
    std::vector<std::string> arguments = {"--capture", capture.string(), "--json"};
    arguments.insert(arguments.end(), kAllSampleFiles.begin(), kAllSampleFiles.end());
    const ProgramRun live = runProgram(rig.flash(arguments), rig.workspace());
    ASSERT_EQ(live.exitStatus, 0) << live.err;
    EXPECT_THAT(live.err, Not(HasSubstr("USB capture written"))) << "nothing but errors beside --json";
    const std::vector<UsbmonEvent> events = readEvents(capture);
    ASSERT_GT(events.size(), 1000u);

#ifdef QUOR_TCPDUMP_PATH
    const ProgramRun tcpdump = runProgram({QUOR_TCPDUMP_PATH, "-n", "-r", capture.string()}, rig.workspace());
    EXPECT_EQ(tcpdump.exitStatus, 0) << tcpdump.err;
    EXPECT_THAT(tcpdump.err, HasSubstr("link-type USB_LINUX_MMAPPED"));
    EXPECT_EQ(tcpdump.outLines().size(), events.size());
    ASSERT_FALSE(tcpdump.outLines().empty());
    EXPECT_THAT(tcpdump.outLines().front(), HasSubstr("USB CONTROL SUBMIT"));
#else
    ADD_FAILURE() << "tcpdump was not found when the build was configured (scripts/setup.sh installs it)";
#endif

    std::string problem;
    auto replay = ReplayBus::fromFile(capture.string(), problem);
    ASSERT_TRUE(replay) << problem;
    const ReplayedJob replayed = runSampleJob(rig, replay);
    EXPECT_EQ(replayed.outcome, JobOutcome::Completed);
    EXPECT_EQ(replayed.statuses, jsonStatuses(live));
    EXPECT_FALSE(replay->difference()) << replay->difference()->text();
    EXPECT_EQ(replay->remainingCalls(), 0u);
}

// The recording edited so that the handset refuses the first flash data packet (status 15)
// fails the replayed job exactly as a live handset with that fault fails it.
TEST(QuordlCapture, AnEditedAnswerFailsTheReplayedJobAsTheLiveHandsetWould)
{
    const SampleRig rig;
    const std::filesystem::path capture = rig.state().parent_path() / "job.pcap";
    std::vector<std::string> arguments = {"--capture", capture.string(), "-q"};
    arguments.insert(arguments.end(), kAllSampleFiles.begin(), kAllSampleFiles.end());
    ASSERT_EQ(runProgram(rig.flash(arguments), rig.workspace()).exitStatus, 0);

    std::vector<UsbmonEvent> events = readEvents(capture);
    UsbmonEvent* answer = answerToFirstPacket(events, CMD_FLASH_DATA);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->data[0], STATUS_OK);
    answer->data[0] = STATUS_FLASH_DATA_FAILED_A;
    const std::filesystem::path edited = rig.state().parent_path() / "edited.pcap";
    std::string problem;
    ASSERT_TRUE(writeCaptureFile(edited.string(), events, problem)) << problem;

    const SampleRig faulty("[faults]\ncommand_status = 9:15:1\n");
    std::vector<std::string> json = {"--json"};
    json.insert(json.end(), kAllSampleFiles.begin(), kAllSampleFiles.end());
    const ProgramRun live = runProgram(faulty.flash(json), faulty.workspace());
    ASSERT_EQ(live.exitStatus, 1);
    ASSERT_EQ(jsonStatuses(live).back(), "Fails To download firmware.wpb");

    auto replay = ReplayBus::fromFile(edited.string(), problem);
    ASSERT_TRUE(replay) << problem;
    const ReplayedJob replayed = runSampleJob(rig, replay);
    EXPECT_EQ(replayed.outcome, JobOutcome::Failed);
    EXPECT_EQ(replayed.statuses, jsonStatuses(live));
    EXPECT_FALSE(replay->difference()) << replay->difference()->text();
}

TEST(QuordlCapture, AFileThatCannotBeWrittenStopsTheJobBeforeTheHandset)
{
    const SampleRig rig;
    const std::string absent = (rig.workspace() / "absent/job.pcap").string();
    for (const auto& [file, reason] : {std::pair{absent, "No such file or directory"},
                                       std::pair{std::string("/dev/full"), "No space left on device"}}) {
        SCOPED_TRACE(file);
        const ProgramRun run = runProgram(rig.flash({"--bin", "firmware.wpb", "--capture", file}), rig.workspace());
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quordl: cannot write the capture file " + file + ": " + reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(rig.state() / "session.json")) << "the handset was never plugged in";
    }
}

} // namespace
} // namespace quor::test
