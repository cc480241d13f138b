// Finding the handset, opening its three handles, and closing them, also from another thread.

#include "link/TargetLink.h"
#include "support/ScriptedBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

const std::string kHandsetA = "scripted:usb#vid_114f&pid_2810#a";
const std::string kHandsetB = "scripted:usb#vid_114f&pid_2810#b";

std::string pipe(const std::string& interfacePath, std::string_view name)
{
    return interfacePath + '\\' + std::string(name);
}

TEST(OpenLink, TakesTheFirstMatchingInterfaceInEnumerationOrder)
{
    auto bus = std::make_shared<ScriptedBus>();
    bus->setInterfaces({"scripted:usb#vid_1234&pid_0001#x", kHandsetA, kHandsetB});
    TargetLink link(bus);

    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.devicePath(), kHandsetA);
    EXPECT_EQ(bus->openCalls(),
              (std::vector<std::string>{kHandsetA, pipe(kHandsetA, "PIPE00"), pipe(kHandsetA, "PIPE01")}));
    EXPECT_EQ(bus->openChannelCount(), 3u);

    ASSERT_EQ(link.sendCommand(CMD_FLASH_INFO), 0);
    for (const ControlCall& call : bus->capturedControls())
        EXPECT_EQ(call.path, kHandsetA);
}

TEST(OpenLink, FailsWithoutAnOpenableMatchingInterface)
{
    struct Case {
        const char* name;
        std::vector<std::string> interfaces;
        std::vector<std::string> failingOpens;
        std::vector<std::string> openCalls;
        std::string devicePath; // the search leaves the last path it looked at
        OpenFailure failure;    // what the link keeps for the front-ends
    };
    const std::string upper = "scripted:USB#VID_114F&PID_2810#a";
    const OpenFailure noHandset{OpenFailureKind::NoHandset, ""};
    const OpenFailure busy{OpenFailureKind::Busy, "/dev/bus/usb/001/004: LIBUSB_ERROR_BUSY"};
    const std::vector<Case> cases = {
        {"nothing listed", {}, {}, {}, "", noHandset},
        {"pattern only in upper case", {upper}, {}, {}, upper, noHandset},
        // A busy handset is passed over for the next; when every one is busy the first reason stands.
        {"every matching interface busy",
         {kHandsetA, kHandsetB},
         {kHandsetA, kHandsetB},
         {kHandsetA, kHandsetB},
         kHandsetA,
         busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bus = std::make_shared<ScriptedBus>();
        bus->setInterfaces(c.interfaces);
        for (const auto& path : c.failingOpens)
            bus->failOpen(path, busy);
        TargetLink link(bus);

        EXPECT_FALSE(link.openLink());
        EXPECT_EQ(bus->openCalls(), c.openCalls);
        EXPECT_EQ(link.devicePath(), c.devicePath);
        EXPECT_EQ(link.openFailure(), c.failure);
        EXPECT_EQ(link.sendPacket(std::vector<std::uint8_t>(32)), STATUS_LINK_FAILED);
        EXPECT_TRUE(bus->capturedControls().empty());
    }
}

// The reason of a failed open outlives the closing of the link (the front-end explains it
// after the job) and goes with the next open that succeeds.
TEST(OpenLink, KeepsTheReasonOfTheLastFailedOpenUntilAnOpenSucceeds)
{
    auto bus = std::make_shared<ScriptedBus>();
    const OpenFailure denied{OpenFailureKind::NoPermission, "/dev/bus/usb/001/002: LIBUSB_ERROR_ACCESS"};
    bus->failOpen(std::string(kScriptedHandsetPath), denied);
    TargetLink link(bus);
    EXPECT_EQ(link.openFailure(), OpenFailure{});

    EXPECT_FALSE(link.openLink());
    link.closeLink();
    EXPECT_EQ(link.openFailure(), denied);

    bus->setInterfaces({kHandsetA}); // the handset in another port, where it may be opened
    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.openFailure(), OpenFailure{});
}

TEST(OpenLink, APipeThatDoesNotOpenFailsOnlyItsTransfers)
{
    auto bus = std::make_shared<ScriptedBus>();
    bus->failOpen(pipe(std::string(kScriptedHandsetPath), "PIPE00"));
    TargetLink readless(bus);
    ASSERT_TRUE(readless.openLink());
    EXPECT_EQ(readless.sendCommand(CMD_FLASH_INFO), 0);
    bus->queueBulkReadResponse(ScriptedBus::textResponse("never read"));
    EXPECT_FALSE(readless.readResponse());
    EXPECT_EQ(bus->pendingBulkReads(), 1u);
    readless.closeLink();

    bus = std::make_shared<ScriptedBus>();
    bus->failOpen(pipe(std::string(kScriptedHandsetPath), "PIPE01"));
    TargetLink writeless(bus);
    ASSERT_TRUE(writeless.openLink());
    EXPECT_EQ(writeless.sendCommand(CMD_FLASH_INFO), STATUS_LINK_FAILED);
    EXPECT_EQ(writeless.sendImage(std::vector<std::uint8_t>(100)), STATUS_LINK_FAILED);
    EXPECT_TRUE(bus->capturedControls().empty());
    EXPECT_TRUE(writeless.controlRequest(CONTROL_KIND_DONE, 0).ok); // the control handle is there
}

TEST(OpenLink, KeepsADevicePathOfAnyLength)
{
    const std::string longPath = "scripted:usb#vid_114f&pid_2810#" + std::string(400, 'p');
    auto bus = std::make_shared<ScriptedBus>();
    bus->setInterfaces({longPath});
    TargetLink link(bus);

    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.devicePath(), longPath);
    EXPECT_EQ(bus->openCalls().back(), pipe(longPath, "PIPE01"));
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), 0);
}

TEST(CloseLink, ClosesEverythingAndIsHarmlessTwice)
{
    auto bus = std::make_shared<ScriptedBus>();
    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());

    link.closeLink();
    link.closeLink();
    EXPECT_EQ(bus->openChannelCount(), 0u);
    EXPECT_EQ(link.devicePath(), "");
    EXPECT_EQ(link.sendPacket(std::vector<std::uint8_t>(32)), STATUS_LINK_FAILED);
    EXPECT_EQ(link.sendImage(std::vector<std::uint8_t>(70000)), STATUS_LINK_FAILED);
    EXPECT_FALSE(link.controlRequest(CONTROL_KIND_SEND, 32).ok);
    bus->queueBulkReadResponse(ScriptedBus::textResponse("x"));
    EXPECT_FALSE(link.readResponse());
    EXPECT_TRUE(bus->capturedControls().empty());

    ASSERT_TRUE(link.openLink()); // the next job opens it again
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), 0);
}

TEST(CloseLink, TheDestructorClosesTheHandles)
{
    auto bus = std::make_shared<ScriptedBus>();
    {
        TargetLink link(bus);
        ASSERT_TRUE(link.openLink());
    }
    EXPECT_EQ(bus->openChannelCount(), 0u);
}

// The window thread closes the link while the worker is blocked inside a transfer.
TEST(CloseLink, BreaksABlockedTransferFromAnotherThread)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedBus&)> stall;
        std::function<bool(TargetLink&)> transferSucceeds;
    };
    const std::vector<Case> cases = {
        {"read", [](ScriptedBus& bus) { bus.stallReads(true); }, [](TargetLink& link) { return link.readResponse(); }},
        {"write", [](ScriptedBus& bus) { bus.stallWrites(true); },
         [](TargetLink& link) { return link.sendImage(std::vector<std::uint8_t>(70000)) == STATUS_OK; }},
        {"control", [](ScriptedBus& bus) { bus.stallControls(true); },
         [](TargetLink& link) { return link.sendCommand(CMD_ERASE_ALL_POLL) == STATUS_OK; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bus = std::make_shared<ScriptedBus>();
        auto link = std::make_shared<TargetLink>(bus);
        link->setDebugSink([](std::string_view) {});
        ASSERT_TRUE(link->openLink());
        bus->queueBulkReadResponse(ScriptedBus::textResponse("never read"));
        c.stall(*bus);

        auto worker = std::async(std::launch::async, [link, &c] { return c.transferSucceeds(*link); });
        ASSERT_TRUE(bus->waitForStalledCall(std::chrono::seconds(5)));
        const auto closedAt = std::chrono::steady_clock::now();
        link->closeLink();
        ASSERT_EQ(worker.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(1));
        EXPECT_FALSE(worker.get());
        EXPECT_EQ(bus->openChannelCount(), 0u);
    }
}

// A close that lands while openLink is still opening the pipes wins: the link stays closed.
class ClosingBus : public UsbBus {
public:
    explicit ClosingBus(std::shared_ptr<ScriptedBus> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> listInterfaces() override { return inner_->listInterfaces(); }
    std::shared_ptr<UsbChannel> open(const std::string& path) override
    {
        auto channel = inner_->open(path);
        if (link && path.ends_with("PIPE00"))
            link->closeLink();
        return channel;
    }
    TargetLink* link = nullptr;

private:
    std::shared_ptr<ScriptedBus> inner_;
};

TEST(CloseLink, ACloseDuringOpenLinkLeavesTheLinkClosed)
{
    auto scripted = std::make_shared<ScriptedBus>();
    auto bus = std::make_shared<ClosingBus>(scripted);
    TargetLink link(bus);
    bus->link = &link;

    EXPECT_FALSE(link.openLink());
    EXPECT_EQ(scripted->openChannelCount(), 0u);
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_LINK_FAILED);

    bus->link = nullptr;
    EXPECT_TRUE(link.openLink());
}

// A bus whose listing waits for the test's go, as a slow enumeration would.
class SlowListingBus : public UsbBus {
public:
    explicit SlowListingBus(std::shared_ptr<ScriptedBus> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> listInterfaces() override
    {
        go.get_future().wait_for(std::chrono::seconds(5));
        return inner_->listInterfaces();
    }
    std::shared_ptr<UsbChannel> open(const std::string& path) override { return inner_->open(path); }
    std::promise<void> go;

private:
    std::shared_ptr<ScriptedBus> inner_;
};

// A run's stopped check and the open are one step under the link's lock: a stop that answers
// the check opens nothing, and one that comes right after it closes the link before the open
// can hand it out, however the threads are scheduled.
TEST(OpenLink, AStopAtTheStoppedCheckOrRightAfterItLeavesTheLinkClosed)
{
    auto scripted = std::make_shared<ScriptedBus>();
    auto bus = std::make_shared<SlowListingBus>(scripted);
    TargetLink link(bus);

    bus->go.set_value();
    EXPECT_FALSE(link.openLink([] { return true; }));
    EXPECT_TRUE(scripted->openCalls().empty());

    bus->go = std::promise<void>();
    std::thread stopper;
    const bool opened = link.openLink([&] {
        // The stop starts while the check is being made; the listing waits for it to be done.
        stopper = std::thread([&] {
            link.closeLink();
            bus->go.set_value();
        });
        return false;
    });
    stopper.join();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(scripted->openCalls().empty()) << "the handles were opened, and closed again";
    EXPECT_EQ(scripted->openChannelCount(), 0u);
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_LINK_FAILED);
}

} // namespace
} // namespace quor::test
