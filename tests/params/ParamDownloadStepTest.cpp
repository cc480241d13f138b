#include "params/ParamDownloadStep.h"

#include "engine/BootStep.h"
#include "params/ParamPacketCollector.h"
#include "sim/SimulatorBus.h"
#include "support/ScriptedBus.h"
#include "support/TempDir.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

namespace quor::test {
namespace {

std::string hex(std::span<const std::uint8_t> bytes)
{
    return ParamPacketCollector::hexLine(bytes);
}

// A run over a scripted bus with the link open and the files in a scratch working folder.
struct ScriptedStep {
    explicit ScriptedStep(std::vector<std::string> files)
    {
        JobOptions options;
        options.workingDir = dir.str();
        options.e2pFiles = std::move(files);
        run = makeJobRun(options, bus, &window);
        EXPECT_TRUE(run->link().openLink());
        bus->clearCaptures();
    }

    TempDir dir;
    std::shared_ptr<ScriptedBus> bus = std::make_shared<ScriptedBus>();
    RecordingWindow window;
    std::shared_ptr<JobRun> run;
};

TEST(ParamDownloadStep, NothingListedSucceedsSilently)
{
    ScriptedStep step({});
    EXPECT_TRUE(downloadParameterFiles(*step.run));
    EXPECT_EQ(step.window.messageCount(), 0u);
    EXPECT_TRUE(step.bus->capturedBulkWrites().empty());
}

TEST(ParamDownloadStep, SendsEachParameterAsOneDataPacket)
{
    ScriptedStep step({"batt.e2p"});
    step.dir.write("batt.e2p", "WBattLev2\n7\n");
    EXPECT_TRUE(downloadParameterFiles(*step.run));

    const auto writes = step.bus->capturedBulkWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(hex(writes[0]), "78 56 34 12 09 00 00 00 11 00 00 00 00 00 00 00 "
                              "00 00 00 00 00 00 00 00 00 00 00 00 21 43 65 87 "
                              "0E 07 24 20 01 00 00 07 0B");
    // Announced with the whole length, then the end of the transfer.
    const auto controls = step.bus->capturedControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].kind, CONTROL_KIND_SEND);
    EXPECT_EQ(controls[0].count, 41);
    EXPECT_EQ(controls[1].kind, CONTROL_KIND_DONE);

    EXPECT_EQ(step.window.statuses(),
              (std::vector<std::string>{"Downloading batt.e2p ...", "E2P Parameters are downloaded successfully"}));
    EXPECT_EQ(step.window.progress(), (std::vector<int>{0, 100, 0}));
}

TEST(ParamDownloadStep, MissingSecondFileStopsAfterTheFirstWasSent)
{
    ScriptedStep step({"a.e2p", "missing.e2p", "c.e2p"});
    step.dir.write("a.e2p", "WBattLev1\n1\nWBattLev3\n3\n");
    step.dir.write("c.e2p", "WBattLev2\n2\n");
    EXPECT_FALSE(downloadParameterFiles(*step.run));

    EXPECT_EQ(step.bus->capturedBulkWrites().size(), 2u);
    EXPECT_EQ(step.window.statuses(),
              (std::vector<std::string>{"Downloading a.e2p ...", "Downloading missing.e2p ...", "File not found"}));
    // The first file runs up to 100; the next file starts again from 0.
    const std::vector<int> progress = step.window.progress();
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], 0);
    EXPECT_GT(progress[1], 50);
    EXPECT_EQ(progress[2], 100);
    EXPECT_EQ(progress[3], 0);
}

TEST(ParamDownloadStep, FailingFileNamesItsPathAndLine)
{
    ScriptedStep step({"empty.e2p", "never.e2p"});
    step.dir.write("empty.e2p", "");
    step.dir.write("never.e2p", "WBattLev2\n2\n");
    EXPECT_FALSE(downloadParameterFiles(*step.run));
    EXPECT_EQ(step.window.lastStatus(), "While parsing " + step.dir.str() + "/empty.e2p, at line 1, parse error");
    EXPECT_TRUE(step.bus->capturedBulkWrites().empty());
}

TEST(ParamDownloadStep, LinkFailureIsACommunicationError)
{
    ScriptedStep step({"batt.e2p"});
    step.dir.write("batt.e2p", "WBattLev2\n7\n");
    step.bus->failNextBulkWrites(1);
    EXPECT_FALSE(downloadParameterFiles(*step.run));
    EXPECT_EQ(step.window.lastStatus(),
              "While parsing " + step.dir.str() + "/batt.e2p, at line 2, There's an error on communication");
}

TEST(ParamDownloadStep, AbortBeforeAFileUnwinds)
{
    ScriptedStep step({"batt.e2p"});
    step.dir.write("batt.e2p", "WBattLev2\n7\n");
    step.run->signalAbortRequest();
    EXPECT_THROW(downloadParameterFiles(*step.run), abort_exception);
    EXPECT_TRUE(step.bus->capturedBulkWrites().empty());
    EXPECT_EQ(step.window.progress(), std::vector<int>{0});
}

TEST(ParamDownloadStep, ParametersReachTheSimulatedEeprom)
{
    BootFolder folder;
    folder.write(
        "table.e2p", "// levels\nWBattLev1\n5\nWNewParamPwRamp\n" + [] {
            std::string lines;
            for (int i = 0; i < 22; ++i)
                lines += "1 2 3 0x456 0x78\n";
            return lines;
        }());
    folder.write("typed.e2p", "WGreet 0x0012 6 0\nHi%ascii\n");
    JobOptions options;
    options.workingDir = folder.str();
    options.e2pFiles = {"table.e2p", "typed.e2p"};
    auto handset = makeStrictHandset();
    RecordingWindow window;
    auto run = makeJobRun(options, std::make_shared<SimulatorBus>(handset), &window);
    ASSERT_TRUE(run->link().openLink());
    ASSERT_TRUE(bootTarget(*run));

    EXPECT_TRUE(downloadParameterFiles(*run));
    EXPECT_EQ(window.lastStatus(), "E2P Parameters are downloaded successfully");
    const auto parameters = handset->parameters();
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(hex(parameters.at(0x2023)), "05");
    EXPECT_EQ(parameters.at(0x206D).size(), 88u);
    EXPECT_EQ(hex(std::span(parameters.at(0x206D)).first(4)), "78 56 34 12");
    EXPECT_EQ(hex(parameters.at(0x4012)), "48 69 00 00 00 00");
    run->link().closeLink();
    expectNoViolations(*handset);
}

} // namespace
} // namespace quor::test
