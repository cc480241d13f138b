// Whole jobs over the libusb bus: the same job, against the same handset, ends exactly as it
// does over the in-process bus, also when the handset drops off halfway; a handset that stops
// answering is cut off by the window.

#include "EmulatedBus.h"
#include "cli/ChildProcess.h"
#include "link/CaptureBus.h"
#include "link/ReplayBus.h"
#include "sim/SimulatorBus.h"
#include "support/TempDir.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/RecordingWindow.h"

#include <chrono>
#include <map>
#include <span>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kSmallSector = 0x8000; // the default handset's first sectors

// A working folder with one file in each list the job handles here, and the handset's flash
// as it was before the job: the upload range holds a pattern, and the binary's second sector
// already holds its bytes, so the read-back comparison skips it.
struct Workspace {
    Workspace()
    {
        folder.write("app.bin", packedImage(binary));
        folder.write("params.e2p", std::string("WBattLev2\n7\n"));
        folder.write("image.wpb", nand);
        options.workingDir = folder.str();
        options.binFiles = {"app.bin"};
        options.e2pFiles = {"params.e2p"};
        options.nandFiles = {"image.wpb"};
        options.uploadEnabled = true;
        options.uploadWhole = false;
        options.uploadStartAddress = 0x100000;
        options.uploadSize = 0x9000; // two reads, the second a short one
        options.uploadFileName = "Upload.bin";
    }

    // The in-process reference handsets are held to the protocol as the emulated ones are.
    ~Workspace()
    {
        for (const auto& model : made)
            expectNoViolations(*model);
    }

    std::shared_ptr<HandsetModel> handset()
    {
        auto model = makeStrictHandset();
        made.push_back(model);
        model->loadFlash(options.uploadStartAddress, before);
        model->loadFlash(kSmallSector, std::span(binary).subspan(kSmallSector, kSmallSector));
        return model;
    }

    // Runs the job over the bus with the upload going to a folder of its own.
    JobReport run(std::shared_ptr<UsbBus> bus, const TempDir& uploads)
    {
        options.uploadDirectory = uploads.str();
        return runWholeJob(std::move(bus), options);
    }

    BootFolder folder;
    JobOptions options;
    std::vector<std::uint8_t> binary = imageBytes(3 * kSmallSector + 5000, 7);
    std::vector<std::uint8_t> nand = imageBytes(70000, 9);
    std::vector<std::uint8_t> before = imageBytes(0x9000, 3);
    std::vector<std::shared_ptr<HandsetModel>> made;
};

// What a job left on the handset.
struct HandsetState {
    std::string counters;
    std::vector<std::uint8_t> flash;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    std::vector<std::vector<std::uint8_t>> nandImages;

    explicit HandsetState(const HandsetModel& model)
        : counters(model.counters().toJson()), flash(model.flash(0, 4 * kSmallSector)), parameters(model.parameters()),
          nandImages(model.nandImages())
    {
    }
};

TEST_F(EmulatedBus, AWholeJobEndsAsOverTheInProcessBus)
{
    Workspace workspace;
    TempDir inProcessUploads;
    auto reference = workspace.handset();
    const JobReport expected = workspace.run(std::make_shared<SimulatorBus>(reference), inProcessUploads);

    TempDir uploads;
    auto model = workspace.handset();
    addHandset(model);
    const JobReport report = workspace.run(bus, uploads);

    ASSERT_EQ(report.outcome, JobOutcome::Completed) << ::testing::PrintToString(report.statuses);
    EXPECT_EQ(report.statuses, expected.statuses);
    EXPECT_EQ(report.progress, expected.progress);
    EXPECT_EQ(report.flashInfo, expected.flashInfo);
    EXPECT_EQ(report.nandInfo, expected.nandInfo);
    EXPECT_EQ(report.statuses.back(), "image.wpb is downloaded succesfully");

    const HandsetState state(*model);
    const HandsetState reached(*reference);
    EXPECT_EQ(state.counters, reached.counters);
    EXPECT_EQ(state.flash, reached.flash);
    EXPECT_EQ(state.parameters, reached.parameters);
    EXPECT_EQ(state.nandImages, reached.nandImages);
    EXPECT_EQ(readFileBytes(uploads.path() / "Upload.bin"), readFileBytes(inProcessUploads.path() / "Upload.bin"));

    // And what the job was for, independent of the reference.
    EXPECT_EQ(readFileBytes(uploads.path() / "Upload.bin"), workspace.before);
    EXPECT_EQ(model->flash(0, workspace.binary.size()), workspace.binary);
    EXPECT_EQ(state.nandImages, std::vector<std::vector<std::uint8_t>>{workspace.nand});
    EXPECT_EQ(model->counters().sectorsProgrammed, 3u); // the second sector already matched
    EXPECT_EQ(model->counters().refusals, 0u);
    EXPECT_FALSE(model->sessionOpen());
}

// The capture of a whole job on a real bus opens with tcpdump and, played back as the handset,
// gives a fresh job the same results.
TEST_F(EmulatedBus, AWholeJobCapturedOnTheBusReplaysToTheSameResults)
{
    Workspace workspace;
    auto model = workspace.handset();
    addHandset(model);
    TempDir captures;
    const std::string capture = (captures.path() / "job.pcap").string();
    std::string problem;
    auto recording = CaptureBus::toFile(bus, capture, problem);
    ASSERT_TRUE(recording) << problem;
    TempDir uploads;
    const JobReport live = workspace.run(recording, uploads);
    ASSERT_EQ(live.outcome, JobOutcome::Completed) << ::testing::PrintToString(live.statuses);

    std::vector<UsbmonEvent> events;
    ASSERT_TRUE(readCaptureFile(capture, events, problem)) << problem;
#ifdef QUOR_TCPDUMP_PATH
    const ProgramRun tcpdump = runProgram({QUOR_TCPDUMP_PATH, "-n", "-r", capture}, captures.path());
    EXPECT_EQ(tcpdump.exitStatus, 0) << tcpdump.err;
    EXPECT_EQ(tcpdump.outLines().size(), events.size());
#else
    ADD_FAILURE() << "tcpdump was not found when the build was configured (scripts/setup.sh installs it)";
#endif

    auto replay = ReplayBus::fromFile(capture, problem);
    ASSERT_TRUE(replay) << problem;
    TempDir replayUploads;
    EXPECT_EQ(workspace.run(replay, replayUploads), live);
    EXPECT_EQ(readFileBytes(replayUploads.path() / "Upload.bin"), readFileBytes(uploads.path() / "Upload.bin"));
    EXPECT_FALSE(replay->difference()) << replay->difference()->text();
    EXPECT_EQ(replay->remainingCalls(), 0u);
}

// The handset drops off while a data packet of the binary is on its way: the job fails with
// the binary's own text, as over the in-process bus, and the handset is no longer found.
TEST_F(EmulatedBus, AHandsetUnpluggedInTheMiddleOfATransferEndsTheJob)
{
    Workspace workspace;
    workspace.options.uploadEnabled = false;
    workspace.options.e2pFiles.clear();
    workspace.options.nandFiles.clear();
    HandsetFaults faults;
    faults.disconnectAfterBytes = 100 + 300 + 2 * kSmallSector; // in the binary's data
    TempDir uploads;

    auto reference = workspace.handset();
    reference->setFaults(faults);
    const JobReport expected = workspace.run(std::make_shared<SimulatorBus>(reference), uploads);
    ASSERT_EQ(expected.statuses.back(), "Fails To download app.bin");

    auto model = workspace.handset();
    model->setFaults(faults);
    EmulatedHandset& handset = addHandset(model);
    const auto started = std::chrono::steady_clock::now();
    const JobReport report = workspace.run(bus, uploads);

    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(model->counters().bytesOut, faults.disconnectAfterBytes);
    EXPECT_TRUE(handset.gone());
    EXPECT_TRUE(bus->listInterfaces().empty());
    EXPECT_EQ(workspace.run(bus, uploads).statuses,
              std::vector<std::string>{"Can't Open Device. Check Your USB Connection"});
}

// The handset never answers a command: the operator's abort is not acknowledged, so the
// window closes the link, which ends the transfer and with it the worker.
TEST_F(EmulatedBus, AStalledCommandIsBrokenByClosingTheLink)
{
    HandsetFaults faults;
    faults.stallCommand = 1; // command 1 never gets its answer
    auto model = makeStrictHandset();
    model->setFaults(faults);
    EmulatedHandset& handset = addHandset(model);
    BootFolder folder;
    JobOptions options;
    options.workingDir = folder.str();
    RecordingWindow window;
    DownloadJob job(bus, window.flashValues());
    job.setTiming(fastTiming());

    job.start(&window, options);
    ASSERT_TRUE(window.waitForStatus("getting the information of flash device...", 5s));
    EXPECT_FALSE(job.requestAbort());

    EXPECT_TRUE(job.waitFinished(2s));
    EXPECT_EQ(job.lastOutcome(), JobOutcome::Aborted);
    EXPECT_FALSE(window.finished());
    EXPECT_GE(handset.discards(), 1u);
    EXPECT_FALSE(handset.claimed());
    EXPECT_FALSE(model->sessionOpen());
}

} // namespace
} // namespace quor::test
