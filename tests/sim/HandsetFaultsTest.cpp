// The simulated handset's faults and link timing: each fires where its plan says and the
// tool-side link sees what a misbehaving handset would show it.

#include "HandsetDriver.h"
#include "sim/SimulatorBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// A handset with the quick boot pauses and the given faults, held by shared_ptr so a SimulatorBus
// can hold it too.
std::shared_ptr<HandsetModel> handsetWith(HandsetFaults faults)
{
    HandsetConfig config = quickConfig();
    config.faults = std::move(faults);
    return std::make_shared<HandsetModel>(config);
}

TEST(HandsetFaults, NotReadyAndResendDriveTheLinkRetries)
{
    // notReady and resend are how many tries the handset refuses or asks to have repeated; result
    // is what sendPacket must return and traces how many debug lines the link must write.
    struct Case {
        std::uint32_t notReady;
        std::uint32_t resend;
        std::uint8_t result;
        int traces;
    };
    // Every case expects four traces. Four refusals, or two refusals and two resends, leave the
    // fifth try to get through; five of either refuse the fifth try as well and the link reports
    // STATUS_LINK_FAILED.
    const std::vector<Case> cases = {
        {4, 0, STATUS_OK, 4},          // the fifth try gets through
        {5, 0, STATUS_LINK_FAILED, 4}, // every try refused
        {0, 4, STATUS_OK, 4},          {0, 5, STATUS_LINK_FAILED, 4}, {2, 2, STATUS_OK, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "not ready " << c.notReady << ", resend " << c.resend);
        HandsetFaults faults;
        faults.notReady = c.notReady;
        faults.resend = c.resend;
        auto handset = handsetWith(faults);
        // Through the bus, so the tool's own link makes the retries the test counts.
        TargetLink link(std::make_shared<SimulatorBus>(handset));
        int traces = 0;
        link.setDebugSink([&traces](std::string_view) { ++traces; });
        ASSERT_TRUE(link.openLink());
        EXPECT_EQ(link.sendPacket(bytePattern(100, 1)), c.result);
        EXPECT_EQ(traces, c.traces);
        // A resend is counted each time the handset asks for one; with five tries at most, the
        // count stops at five.
        EXPECT_EQ(handset->counters().resends, std::min<std::uint64_t>(c.resend, 5));
    }
}

TEST(HandsetFaults, NotReadyToTheImageAnnouncementIsReturnedAsIs)
{
    HandsetFaults faults;
    auto handset = handsetWith(faults);
    TargetLink link(std::make_shared<SimulatorBus>(handset));
    ASSERT_TRUE(link.openLink());
    ASSERT_EQ(link.sendPacket(bytePattern(100, 1)), STATUS_OK);
    // The pause the handset requires between bootstrap and downloader.
    std::this_thread::sleep_for(kQuickBootstrapPause);
    faults.notReady = 1;
    // Arms the fault on a handset already past its bootstrap, so only the downloader announcement
    // meets it.
    handset->setFaults(faults);
    EXPECT_EQ(link.sendImage(bytePattern(70000, 2)), STATUS_NOT_READY);
    // The fault was used up by the first announcement, so the same image now goes through.
    EXPECT_EQ(link.sendImage(bytePattern(70000, 2)), STATUS_OK);
}

TEST(HandsetFaults, CommandAnswersTheChosenStatusInsteadOfWorking)
{
    // fault names the command, the status to answer and, where given, further counts; answers are
    // the three statuses expected in a row; responses says whether a refused command still leaves
    // a response block to read.
    struct Case {
        CommandFault fault;
        std::vector<std::optional<std::uint8_t>> answers; // three commands in a row
        bool responses;
    };
    // The answer lists show the extra counts at work: {FLASH_INFO, 1, 2} refuses two commands and
    // lets the third through, {FLASH_DATA, ..., 1, 1} refuses only the second of three packets,
    // and {SECTOR_READ, 7, 1} answers 7 once.
    const std::vector<Case> cases = {
        {{CMD_FMS_INIT, STATUS_FMS_FAILED}, {5, 5, 5}, false},
        {{CMD_SECTOR_READ, 1}, {1, 1, 1}, false},
        {{CMD_SECTOR_READ, 7, 1}, {7, 13, 13}, true}, // "retry the sector": an empty piece follows
        {{CMD_FLASH_DATA, STATUS_FLASH_DATA_FAILED_A, 1, 1}, {0, 15, 0}, false},
        {{CMD_AREA_INFO, 1}, {1, 1, 1}, false},
        {{CMD_FLASH_INFO, 1, 2}, {1, 1, 0}, false},
        {{CMD_NAND_INIT, 1}, {1, 1, 1}, false},
        {{CMD_NAND_DATA, 1}, {1, 1, 1}, false},
        {{CMD_PARAM_DATA, 1}, {1, 1, 1}, false},
    };
    // The well-formed packet HandsetEeprom builds with parameterPacket(0x2024, {0x07}), so only
    // the fault can refuse it.
    const std::vector<std::uint8_t> parameter{0x0E, 0x07, 0x24, 0x20, 0x01, 0x00, 0x00, 0x07, 0x0B};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault.code));
        HandsetFaults faults;
        faults.commandStatus = {c.fault};
        auto handset = handsetWith(faults);
        HandsetDriver driver(*handset);
        driver.boot();
        // Flash data needs the sector read back first, as writeSector does; the other commands
        // only need an address selected, and that answer is not checked.
        if (c.fault.code == CMD_FLASH_DATA)
            ASSERT_TRUE(driver.readBack(0x00040000));
        else
            driver.command(CMD_SECTOR_SELECT, 0x00040000);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            std::optional<std::uint8_t> answer;
            switch (c.fault.code) {
            case CMD_FLASH_DATA:
                // Whole packets, each of its own bytes: the refused one leaves no trace under the next.
                answer = driver.packet(CMD_FLASH_DATA,
                                       std::vector<std::uint8_t>(kMaxPayload, static_cast<std::uint8_t>(0x11 * i)));
                break;
            case CMD_NAND_DATA:
                // NAND data is refused without an image started, so each round starts one.
                driver.command(CMD_NAND_INIT);
                answer = driver.packet(CMD_NAND_DATA, std::vector<std::uint8_t>(16, 0));
                break;
            case CMD_PARAM_DATA:
                answer = driver.packet(CMD_PARAM_DATA, parameter);
                break;
            default:
                // FMS_INIT goes out with byte9 set to 1, as in the HandsetFinalize sequence where
                // it is answered OK.
                answer = driver.command(c.fault.code, 0, c.fault.code == CMD_FMS_INIT ? 1 : 0, 0);
                break;
            }
            EXPECT_EQ(answer, c.answers[i]) << "command " << i;
            // Only a refused answer is followed by a read, which shows whether the fault left a
            // response queued.
            if (c.answers[i] != STATUS_OK) {
                EXPECT_EQ(driver.response().has_value(), c.responses) << "command " << i;
            }
        }
        // Packet i is filled with 0x11 * i, so the third is all 0x22. Had the refused second
        // packet moved the write position on, the third would sit kMaxPayload further; had it been
        // programmed, the third would read 0x22 & 0x11 = 0x00, as programming only clears bits.
        if (c.fault.code == CMD_FLASH_DATA) {
            EXPECT_EQ(handset->flash(0x00040000 + kMaxPayload, 32), std::vector<std::uint8_t>(32, 0x22))
                << "faulted packet not written";
        }
        if (c.fault.code == CMD_PARAM_DATA) {
            // Every PARAM_DATA was faulted, so nothing may be stored.
            EXPECT_TRUE(handset->parameters().empty());
        }
    }
}

TEST(HandsetFaults, ReadFaultsShapeTheResponses)
{
    HandsetFaults faults;
    // The second flash read comes back short and the first sector read empty.
    faults.shortFlashRead = 2;
    faults.zeroSectorRead = 1;
    faults.oversizedSectorRead = 2; // the second command 8
    // This count runs over responses of every kind: the sixth is the third piece of the
    // overrunning sector read.
    faults.oversizedResponseLength = 6;
    auto handset = handsetWith(faults);
    HandsetDriver driver(*handset);
    driver.boot();

    // Flash reads: responses 1 and 2.
    for (std::uint32_t expected : {32768u, 32000u}) {
        // Two flash reads of 32768 bytes: the second response claims only 32000.
        ASSERT_EQ(driver.command(CMD_FLASH_READ, 0, 0, 32768), STATUS_OK);
        EXPECT_EQ(HandsetDriver::length(*driver.response()), expected);
    }
    // Sector reads of a 32 KiB sector: response 3 is empty, then the read runs over.
    ASSERT_EQ(driver.command(CMD_SECTOR_SELECT, 0), STATUS_OK);
    // The first sector read answers OK with length 0, an empty piece.
    EXPECT_EQ(driver.command(CMD_SECTOR_READ), STATUS_OK);
    EXPECT_EQ(HandsetDriver::length(*driver.response()), 0u);
    std::uint64_t total = 0;
    std::optional<std::uint8_t> status;
    int pieces = 0;
    // Reads until the status is OK; the cap of ten pieces ends the loop if the handset never
    // stops.
    do {
        status = driver.command(CMD_SECTOR_READ);
        total += HandsetDriver::payload(*driver.response()).size();
        ++pieces;
    } while (status == STATUS_MORE_PIECES && pieces < 10);
    EXPECT_EQ(status, STATUS_OK);
    // 0x28000 bytes are five full pieces of 32768 out of a 32 KiB sector; the sixth response's
    // huge length adds only what payload() bounds it to.
    EXPECT_EQ(total, 0x8000u + 0x20000u) << "longer than the largest sector";
    // Response 6, the third piece of that read, claimed a huge length: the driver bounds it.
    EXPECT_EQ(handset->counters().responsesQueued, 2u + 1u + pieces);
}

TEST(HandsetFaults, OversizedLengthWordIsBoundedByTheLink)
{
    HandsetFaults faults;
    faults.oversizedResponseLength = 1;
    auto handset = handsetWith(faults);
    TargetLink link(std::make_shared<SimulatorBus>(handset));
    ASSERT_TRUE(link.openLink());
    // 100-byte images, so the downloader needs no chunk announcements.
    ASSERT_EQ(bootLink(link, bytePattern(100, 1), bytePattern(100, 2)), std::make_pair(STATUS_OK, STATUS_OK));
    // A 16-byte flash read: the first response, whose length word the fault replaces with
    // kOversizedLength.
    ASSERT_EQ(link.sendCommand(CMD_FLASH_READ, 0, 0, 16), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.payloadLength(), HandsetFaults::kOversizedLength);
    EXPECT_EQ(link.boundedPayload().size(), kMaxPayload);
}

TEST(HandsetFaults, StalledTransferWaitsForTheUnplug)
{
    HandsetFaults faults;
    // The second transfer, the downloader, stalls and never answers on its own.
    faults.stallTransfer = 2;
    auto handset = handsetWith(faults);
    HandsetDriver driver(*handset);
    ASSERT_EQ(driver.transfer(bytePattern(100, 1)), STATUS_OK);
    driver.waitBootstrapPause();

    // The stalled transfer runs on its own thread so the test can unplug under it.
    auto stalled = std::async(std::launch::async, [&] { return driver.transfer(bytePattern(100, 2)); });
    // 50 ms without an answer counts as stalled.
    EXPECT_EQ(stalled.wait_for(50ms), std::future_status::timeout);
    // Two DONE requests, the bootstrap's and the stalled one, read while the stall is still going.
    EXPECT_EQ(handset->counters().controlRequestsByKind[CONTROL_KIND_DONE], 2u) << "counters stay readable";
    // Unplugging the session ends the stall: the transfer fails with no status.
    handset->unplug(driver.session());
    EXPECT_EQ(stalled.get(), std::nullopt);
    EXPECT_EQ(handset->bootStage(), BootStage::WaitingDownloader) << "the stalled image was not taken";
}

TEST(HandsetFaults, DisconnectDropsTheHandsetUntilRearmed)
{
    HandsetFaults faults;
    // The link dies at the 1500th byte sent: the 1000-byte bootstrap passes and only the image's
    // first 500 bytes reach the handset.
    faults.disconnectAfterBytes = 1500;
    auto handset = handsetWith(faults);
    auto bus = std::make_shared<SimulatorBus>(handset);
    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.sendPacket(bytePattern(1000, 1)), STATUS_OK);
    std::this_thread::sleep_for(kQuickBootstrapPause);
    EXPECT_EQ(link.sendImage(bytePattern(1000, 2)), STATUS_LINK_FAILED) << "the write that crosses the limit";
    // Exactly 1500 bytes counted: nothing past the limit is taken.
    EXPECT_EQ(handset->counters().bytesOut, 1500u);
    // Once dropped, later sends, reads and interface lists all fail or come back empty.
    EXPECT_EQ(link.sendImage(bytePattern(1000, 2)), STATUS_LINK_FAILED);
    EXPECT_FALSE(link.readResponse());
    EXPECT_TRUE(bus->listInterfaces().empty());
    link.closeLink();
    // Closing and reopening does not bring the handset back while the fault is armed.
    EXPECT_FALSE(link.openLink());

    // Clearing the faults makes the handset reachable on the bus again.
    handset->setFaults({});
    EXPECT_TRUE(link.openLink());
}

// Under a preset every transfer takes at least its latency and its bytes at the link's rate:
// the control request, the write of a data packet, the read of a response.
TEST(HandsetTiming, EachTransferTakesItsLatencyAndItsBytes)
{
    HandsetConfig config = quickConfig();
    // 1 MB/s is one byte per microsecond, so a response read takes at least 1 ms plus
    // kResponseSize microseconds, and a 10000-byte write 1 ms plus 10 ms.
    config.timing = LinkTiming::fullSpeed(); // 1 ms per transfer, 1 MB/s
    auto handset = std::make_shared<HandsetModel>(config);
    HandsetDriver driver(*handset);
    driver.boot();
    using Clock = std::chrono::steady_clock;
    // Runs the call, expects it to succeed, and returns how long it took on the steady clock.
    const auto timed = [](auto call) {
        const auto start = Clock::now();
        EXPECT_TRUE(call());
        return Clock::now() - start;
    };
    EXPECT_GE(timed([&] { return driver.control(CONTROL_KIND_SEND, 32) == STATUS_OK; }), 1ms);
    const auto frame = TargetLink::commandFrame(CMD_FLASH_INFO, 0, 0, 0, 0);
    EXPECT_GE(timed([&] { return driver.write(frame); }), 1ms);
    // DONE completes the FLASH_INFO frame, so a response is queued for the timed read.
    ASSERT_EQ(driver.control(CONTROL_KIND_DONE, 0), STATUS_OK);
    EXPECT_GE(timed([&] { return driver.response().has_value(); }), 1ms + std::chrono::microseconds(kResponseSize));
    // 9968 payload bytes plus the 32-byte header make the 10000 announced below.
    const auto packet = HandsetDriver::dataPacket(CMD_NAND_DATA, bytePattern(9968, 1)); // 10000 bytes
    // NAND data needs an image started, and the SEND must announce all 10000 bytes before the
    // timed write.
    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
    ASSERT_EQ(driver.control(CONTROL_KIND_SEND, 10000), STATUS_OK);
    EXPECT_GE(timed([&] { return driver.write(packet); }), 11ms);
    ASSERT_EQ(driver.control(CONTROL_KIND_DONE, 0), STATUS_OK);
    EXPECT_TRUE(handset->violations().empty());
}

// A carrier that takes time of its own (the socket between two programs) passes when the host
// issued the call: the latency runs from there, so the carrier's trip is part of it. A time
// from another clock neither skips the latency (issued long ago) nor stretches it (issued
// in the future).
TEST(HandsetTiming, TheLatencyRunsFromWhenTheCallWasIssued)
{
    using Clock = HandsetModel::Clock;
    struct Case {
        const char* name;
        std::chrono::microseconds latency;
        // Negative for a time in the future; the call must take at least atLeast and less than
        // under.
        Clock::duration issuedAgo; // before the call
        Clock::duration atLeast, under;
    };
    // A 5 s latency issued 4.9 s earlier leaves about 100 ms to wait; issued an hour earlier,
    // none; for a time an hour ahead the wait is the whole 50 ms from arrival, not an hour.
    for (const Case& c : {Case{"most of the latency passed on the way", 5s, 4900ms, 0ms, 2500ms},
                          Case{"at most the whole latency passed", 5s, 1h, 0ms, 2500ms},
                          Case{"a time after the arrival counts from the arrival", 50ms, -1h, 50ms, 1h}}) {
        SCOPED_TRACE(c.name);
        HandsetConfig config = quickConfig();
        config.timing.controlDelayMicros = static_cast<std::uint32_t>(c.latency.count());
        auto handset = std::make_shared<HandsetModel>(config);
        HandsetDriver driver(*handset);
        std::uint8_t status = 0xFF;
        const auto start = Clock::now();
        // The fourth argument is when the host issued the call, the time the latency runs from.
        EXPECT_TRUE(handset->control(driver.session(), HandsetDriver::block(CONTROL_KIND_SEND, 32), status,
                                     start - c.issuedAgo));
        const auto took = Clock::now() - start;
        EXPECT_EQ(status, STATUS_OK);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.under);
    }
}

TEST(HandsetTiming, PacesTheLinkAndAnUnplugCutsThePauseShort)
{
    HandsetConfig config = quickConfig();
    // 20000 microseconds: every control request takes at least 20 ms.
    config.timing.controlDelayMicros = 20000;
    config.timing.bytesPerSecondOut = 200; // a 1024-byte write takes about five seconds
    auto handset = std::make_shared<HandsetModel>(config);
    HandsetDriver driver(*handset);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(driver.control(CONTROL_KIND_SEND, 1024), STATUS_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    // The slow write runs on its own thread; 30 ms in, the unplug must end it early with a
    // failure.
    auto write = std::async(std::launch::async, [&] { return driver.write(std::vector<std::uint8_t>(1024, 1)); });
    std::this_thread::sleep_for(30ms);
    const auto unplugged = std::chrono::steady_clock::now();
    handset->unplug(driver.session());
    EXPECT_FALSE(write.get());
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 2500ms); // far from the whole pause, even when loaded
}

} // namespace
} // namespace quor::test
