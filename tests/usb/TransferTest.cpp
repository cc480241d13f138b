// The link's transfers through libusb and usbfs: the handshake carrier, split bulk transfers,
// and transfers that never end until the tool closes the link or the handset goes.

#include "EmulatedBus.h"
#include "link/HandsetUsb.h"
#include "link/TargetLink.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/PackedImage.h"

#include <libusb.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

class EmulatedLink : public EmulatedBus {
protected:
    void SetUp() override
    {
        EmulatedBus::SetUp();
        link.setDebugSink([](std::string_view) {});
    }

    // Bootstrap and a downloader large enough to be announced in chunks.
    void boot()
    {
        ASSERT_TRUE(link.openLink());
        ASSERT_EQ(link.sendPacket(defaultBootstrap()), STATUS_OK);
        std::this_thread::sleep_for(fastTiming().bootstrapPause);
        ASSERT_EQ(link.sendImage(imageBytes(70000)), STATUS_OK);
        std::this_thread::sleep_for(fastTiming().downloaderPause);
        ASSERT_EQ(model->bootStage(), BootStage::Running);
    }

    bool waitForWaitingReads()
    {
        for (int i = 0; i < 1000 && handset.waitingInUrbs() == 0; ++i)
            std::this_thread::sleep_for(2ms);
        return handset.waitingInUrbs() > 0;
    }

    std::shared_ptr<HandsetModel> model = makeStrictHandset();
    EmulatedHandset& handset = addHandset(model);
    TargetLink link{bus};
};

TEST_F(EmulatedLink, CommandsAndResponsesCrossTheCarrier)
{
    boot();
    ASSERT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.payloadText(), flashInformationText(model->config()));

    const HandsetCounters counters = model->counters();
    EXPECT_EQ(counters.refusals, 0u);
    EXPECT_EQ(counters.controlRequestsByKind[CONTROL_KIND_CHUNK], 3u); // 32768, 32768, 4464
    EXPECT_EQ(counters.bytesOut, 100u + 70000u + kFrameSize);

    // Each transfer (bootstrap, downloader, frame) is one libusb transfer, however libusb cuts
    // it into URBs: the only short packet of each is its last. The 32800-byte read is one
    // libusb transfer that libusb split into pieces the device side reassembled.
    int outBytes = 0;
    int shortOutPieces = 0;
    int inBytes = 0;
    int inPieces = 0;
    for (const UrbRecord& urb : handset.urbs()) {
        if (urb.kind == UrbRecord::BulkOut) {
            outBytes += urb.length;
            shortOutPieces += urb.length % 512 != 0;
        }
        if (urb.kind == UrbRecord::BulkIn) {
            inBytes += urb.length;
            inPieces += 1;
            EXPECT_EQ(urb.continuation, inPieces > 1);
        }
    }
    EXPECT_EQ(outBytes, static_cast<int>(100 + 70000 + kFrameSize));
    EXPECT_EQ(shortOutPieces, 3) << "100, the last 4464 of 70000, and 32 bytes";
    EXPECT_EQ(inBytes, static_cast<int>(kResponseSize));
    EXPECT_GT(inPieces, 1);
}

// The handshake's retries and a command's own status, as the device side answers them.
TEST_F(EmulatedLink, RetriesAndStatusesCrossTheCarrier)
{
    struct Case {
        const char* name;
        HandsetFaults faults;
        std::uint8_t status;
        std::uint64_t announcements; // kind-0 requests for the one command
    };
    HandsetFaults notReady;
    notReady.notReady = 2;
    HandsetFaults resend;
    resend.resend = 1;
    HandsetFaults refused;
    refused.commandStatus = {{CMD_FLASH_INFO, 5, 1, 0}};
    const std::vector<Case> cases = {
        {"not ready twice", notReady, STATUS_OK, 3},
        {"resend once", resend, STATUS_OK, 2},
        {"command status", refused, 5, 1},
    };
    boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setFaults(c.faults);
        const std::uint64_t before = model->counters().controlRequestsByKind[CONTROL_KIND_SEND];
        EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), c.status);
        EXPECT_EQ(model->counters().controlRequestsByKind[CONTROL_KIND_SEND] - before, c.announcements);
        if (c.status == STATUS_OK) {
            EXPECT_TRUE(link.readResponse());
        }
    }
}

// A read that gets no response waits in the device until something ends it: the tool closing
// the link from another thread, or the handset going away.
TEST_F(EmulatedLink, AWaitingReadEndsPromptlyWhenTheLinkClosesOrTheHandsetGoes)
{
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Case> cases = {
        {"closeLink from another thread", [this] { link.closeLink(); }},
        {"handset unplugged", [this] { handset.unplug(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        auto reader = std::async(std::launch::async, [this] { return link.readResponse(); });
        ASSERT_TRUE(waitForWaitingReads());

        const auto endedAt = std::chrono::steady_clock::now();
        c.end();
        ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - endedAt, 1s);
        EXPECT_FALSE(reader.get());
        EXPECT_EQ(handset.waitingInUrbs(), 0u);

        link.closeLink();
        EXPECT_FALSE(handset.claimed());
        EXPECT_FALSE(model->sessionOpen());
    }
    // Gone means gone: not listed, not opened.
    EXPECT_TRUE(bus->listInterfaces().empty());
    EXPECT_FALSE(link.openLink());
}

// The control request's two stages are apart only on a USB carrier. A second request before
// the status of the first was read, and a status read with no request before it, are what a
// handset stalls; the simulated one records both.
TEST_F(EmulatedBus, EveryControlWriteIsFollowedByTheReadOfItsStatus)
{
    auto model = makeStrictHandset();
    EmulatedHandset& handset = testbed.addHandset(model, {}); // not held to the protocol: breaking it is the point
    ASSERT_TRUE(handset.attached());

    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    const std::unique_ptr<libusb_context, void (*)(libusb_context*)> contextOwner(context, libusb_exit);
    const std::unique_ptr<libusb_device_handle, void (*)(libusb_device_handle*)> device(
        libusb_open_device_with_vid_pid(context, kHandsetVendorId, kHandsetProductId), libusb_close);
    ASSERT_TRUE(device);
    ASSERT_EQ(libusb_claim_interface(device.get(), 0), 0);

    std::array<std::uint8_t, kControlRequestSize> block = {
        kControlByte0, kControlByte1, CONTROL_KIND_SEND, 0, 0, 0, 10, 0, 1, 0};
    const auto write = [&] {
        return libusb_control_transfer(device.get(), 0x41, 0x01, 0, 0, block.data(), block.size(), 1000);
    };
    std::uint8_t status = STATUS_NOT_READY;
    const auto readStatus = [&] { return libusb_control_transfer(device.get(), 0xC1, 0x02, 0, 0, &status, 1, 1000); };

    EXPECT_EQ(write(), static_cast<int>(block.size()));
    EXPECT_EQ(write(), LIBUSB_ERROR_PIPE) << "the first status was not read";
    EXPECT_EQ(readStatus(), LIBUSB_ERROR_PIPE) << "no status is waiting any more";
    EXPECT_EQ(write(), static_cast<int>(block.size()));
    EXPECT_EQ(readStatus(), 1);
    EXPECT_EQ(status, HandsetModel::kFailed) << "an announcement inside the announced transfer";
    libusb_release_interface(device.get(), 0);

    std::vector<ProtocolRule> rules;
    for (const ProtocolViolation& violation : model->violations())
        rules.push_back(violation.rule);
    EXPECT_EQ(rules, (std::vector<ProtocolRule>{ProtocolRule::StatusNotRead, ProtocolRule::StatusWithoutRequest,
                                                ProtocolRule::OpenTransfer}));
}

} // namespace
} // namespace quor::test
