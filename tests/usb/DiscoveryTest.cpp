// Finding handsets on the emulated bus: which devices are listed, under which path, and which
// one a job takes when there are several.

#include "EmulatedBus.h"
#include "cli/HandsetBusChoice.h"
#include "link/HandsetName.h"
#include "link/HandsetUsb.h"
#include "link/TargetLink.h"
#include "support/jobs/BootFolder.h"

#include <gmock/gmock.h>

namespace quor::test {
namespace {

TEST_F(EmulatedBus, ListsTheHandsetByItsPlaceAndPassesOverOtherDevices)
{
    testbed.addOtherDevice({.port = 1, .address = 5}, 0x046D, 0xC52B);
    testbed.addOtherDevice({.port = 2, .address = 6}, kHandsetVendorId, 0x2811);
    auto model = makeStrictHandset();
    EmulatedHandset& handset = addHandset(model, {.port = 4, .address = 2});

    EXPECT_EQ(bus->listInterfaces(), std::vector<std::string>{"libusb:usb#vid_114f&pid_2810#bus-1-port-4"});

    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.devicePath(), handset.interfacePath());
    // The control handle and both pipes share one claim of the interface: one plug-in.
    EXPECT_TRUE(handset.claimed());
    EXPECT_EQ(handset.claims(), 1);
    EXPECT_TRUE(model->sessionOpen());

    link.closeLink();
    EXPECT_FALSE(handset.claimed());
    EXPECT_FALSE(model->sessionOpen());
}

// The bus keeps one libusb context for its life: what is plugged in or out after it first
// looked shows at its next look, as a station that lists every second needs.
TEST_F(EmulatedBus, AHandsetPluggedInOrOutAfterTheBusFirstLookedShowsAtTheNextLook)
{
    EXPECT_TRUE(bus->listInterfaces().empty());
    EmulatedHandset& handset = addHandset(makeStrictHandset(), {.port = 3, .address = 7});
    EXPECT_EQ(bus->listInterfaces(), std::vector<std::string>{handset.interfacePath()});
    handset.unplug();
    EXPECT_TRUE(bus->listInterfaces().empty());
}

TEST_F(EmulatedBus, WithoutAHandsetTheJobCannotOpenTheDevice)
{
    testbed.addOtherDevice({.port = 1, .address = 5}, 0x046D, 0xC52B);
    BootFolder folder;
    JobOptions options;
    options.workingDir = folder.str();

    const JobReport report = runWholeJob(bus, options);

    EXPECT_EQ(report.outcome, JobOutcome::Failed);
    EXPECT_EQ(report.statuses, std::vector<std::string>{"Can't Open Device. Check Your USB Connection"});
}

// Two handsets: a job takes the first one libusb lists; a bus narrowed to one path (the
// command line's device choice) takes that one.
TEST_F(EmulatedBus, TheFirstListedHandsetIsUsedUnlessTheBusIsNarrowedToTheOther)
{
    auto modelA = makeStrictHandset();
    auto modelB = makeStrictHandset();
    EmulatedHandset& a = addHandset(modelA, {.port = 2, .address = 3});
    EmulatedHandset& b = addHandset(modelB, {.port = 5, .address = 4});
    const std::vector<std::string> paths = bus->listInterfaces();
    ASSERT_THAT(paths, ::testing::UnorderedElementsAre(a.interfacePath(), b.interfacePath()));
    EmulatedHandset& first = paths[0] == a.interfacePath() ? a : b;
    EmulatedHandset& second = &first == &a ? b : a;

    BootFolder folder;
    JobOptions options;
    options.workingDir = folder.str();

    EXPECT_EQ(runWholeJob(bus, options).outcome, JobOutcome::Completed);
    EXPECT_EQ(first.model().counters().command(CMD_FLASH_INFO), 1u);
    EXPECT_EQ(first.claims(), 1);
    EXPECT_EQ(second.claims(), 0);

    auto narrowed = std::make_shared<SinglePathBus>(bus, second.interfacePath());
    EXPECT_EQ(runWholeJob(narrowed, options).outcome, JobOutcome::Completed);
    EXPECT_EQ(second.model().counters().command(CMD_FLASH_INFO), 1u);
    EXPECT_EQ(second.claims(), 1);
    EXPECT_EQ(first.claims(), 1);

    // By the name a person reads off the hub: bus 1, its port.
    const std::string name = handsetName(second.interfacePath());
    EXPECT_THAT(name, ::testing::MatchesRegex("[0-9]+-[0-9.]+"));
    auto byName = std::make_shared<SinglePathBus>(bus, name);
    EXPECT_EQ(runWholeJob(byName, options).outcome, JobOutcome::Completed);
    EXPECT_EQ(second.claims(), 2);
    EXPECT_EQ(first.claims(), 1);
}

} // namespace
} // namespace quor::test
