// The buses under the link: several buses combined, and libusb as far as this machine allows.

#include "link/CombinedBus.h"
#include "link/LibusbBus.h"
#include "link/TargetLink.h"
#include "support/ScriptedBus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::test {
namespace {

// Two interface paths that differ before the colon, one listed by each scripted bus below.
const std::string kUsbHandset = "usb-side:usb#vid_114f&pid_2810#1";
const std::string kSimHandset = "sim-side:usb#vid_114f&pid_2810#1";

TEST(CombinedBus, ListsBusByBusAndOpensWithTheBusThatListed)
{
    auto first = std::make_shared<ScriptedBus>();
    auto second = std::make_shared<ScriptedBus>();
    first->setInterfaces({kUsbHandset});
    second->setInterfaces({"sim-side:other", kSimHandset});
    // The null bus among the parts is passed over when listing and opening.
    CombinedBus combined({first, nullptr, second});

    // The listing joins the buses' lists in the order the buses were given.
    EXPECT_EQ(combined.listInterfaces(), (std::vector<std::string>{kUsbHandset, "sim-side:other", kSimHandset}));
    // A listed interface followed by a backslash pipe suffix opens through the bus that listed it,
    // here the second.
    EXPECT_NE(combined.open(kSimHandset + "\\PIPE01"), nullptr);
    EXPECT_NE(combined.open(kUsbHandset), nullptr);
    EXPECT_EQ(combined.open("never-listed:usb#vid_114f&pid_2810"), nullptr);
    EXPECT_EQ(combined.open(kUsbHandset + "x"), nullptr); // a longer path is not one of its pipes
    // Each open went only to the bus that listed the interface, with the path passed on unchanged.
    EXPECT_EQ(first->openCalls(), (std::vector<std::string>{kUsbHandset}));
    EXPECT_EQ(second->openCalls(), (std::vector<std::string>{kSimHandset + "\\PIPE01"}));
}

TEST(CombinedBus, TheLinkFindsAHandsetOnAnyBus)
{
    auto usb = std::make_shared<ScriptedBus>();
    auto sim = std::make_shared<ScriptedBus>();
    // The first bus lists nothing, so openLink must find the handset on the second.
    usb->setInterfaces({});
    sim->setInterfaces({kSimHandset});
    TargetLink link(std::make_shared<CombinedBus>(std::vector<std::shared_ptr<UsbBus>>{usb, sim}));

    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.devicePath(), kSimHandset);
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), 0);
    // Both control calls of the command, the one before the frame and the one after, were made on
    // the second bus.
    EXPECT_EQ(sim->capturedControls().size(), 2u);
    link.closeLink();
    // Closing the link closes every channel it opened there.
    EXPECT_EQ(sim->openChannelCount(), 0u);
}

TEST(LibusbBus, InterfacePathNamesTheHandsetAndItsPlace)
{
    // With hub ports, the path ends in bus-<bus>-port-<ports joined by dots> and the device number
    // is not used. Without ports, it ends in bus-<bus>-dev-<device>.
    const std::vector<std::uint8_t> hub = {1, 4};
    EXPECT_EQ(libusbInterfacePath(1, hub, 9), "libusb:usb#vid_114f&pid_2810#bus-1-port-1.4");
    EXPECT_EQ(libusbInterfacePath(3, {}, 12), "libusb:usb#vid_114f&pid_2810#bus-3-dev-12");
}

TEST(LibusbBus, WithoutAHandsetTheLinkDoesNotOpen)
{
    auto bus = std::make_shared<LibusbBus>();
    const auto listed = bus->listInterfaces();
    // The test depends on the machine: with a handset attached it skips rather than open it.
    if (!listed.empty())
        GTEST_SKIP() << "a handset is attached: " << listed.front();

    // A well-formed path naming nothing attached, its pipe, and a malformed path all open nothing.
    EXPECT_EQ(bus->open("libusb:usb#vid_114f&pid_2810#bus-1-port-1"), nullptr);
    EXPECT_EQ(bus->open("libusb:usb#vid_114f&pid_2810#bus-1-port-1\\PIPE00"), nullptr);
    EXPECT_EQ(bus->open("not a path"), nullptr);
    TargetLink link(bus);
    EXPECT_FALSE(link.openLink());
    // With no link open, sending reports STATUS_LINK_FAILED and reading fails.
    EXPECT_EQ(link.sendPacket(std::vector<std::uint8_t>(32)), STATUS_LINK_FAILED);
    EXPECT_FALSE(link.readResponse());
}

} // namespace
} // namespace quor::test
