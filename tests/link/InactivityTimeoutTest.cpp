// The inactivity timeout: a transfer that waits too long closes the link as an unplug would;
// transfers that keep completing never trip it, however long the whole exchange takes.

#include "link/TargetLink.h"
#include "support/ScriptedBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct WatchedLink {
    explicit WatchedLink(std::chrono::milliseconds timeout)
    {
        link->setDebugSink([](std::string_view) {});
        link->setInactivityTimeout(timeout);
    }
    std::shared_ptr<ScriptedBus> bus = std::make_shared<ScriptedBus>();
    std::shared_ptr<TargetLink> link = std::make_shared<TargetLink>(bus);
};

TEST(InactivityTimeout, AStalledTransferClosesTheLinkAfterTheTimeout)
{
    struct Case {
        const char* name;
        void (ScriptedBus::*stall)(bool);
        std::function<bool(TargetLink&)> transferSucceeds;
    };
    const std::vector<Case> cases = {
        {"read", &ScriptedBus::stallReads, [](TargetLink& link) { return link.readResponse(); }},
        {"write", &ScriptedBus::stallWrites,
         [](TargetLink& link) { return link.sendCommand(CMD_FLASH_INFO) == STATUS_OK; }},
        {"control", &ScriptedBus::stallControls,
         [](TargetLink& link) { return link.sendCommand(CMD_ERASE_ALL_POLL) == STATUS_OK; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedLink watched(300ms);
        ASSERT_TRUE(watched.link->openLink());
        EXPECT_EQ(watched.link->sendCommand(CMD_FLASH_INFO), STATUS_OK); // watched, and quick enough
        ((*watched.bus).*c.stall)(true);

        const auto started = Clock::now();
        auto worker = std::async(std::launch::async, [&] { return c.transferSucceeds(*watched.link); });
        ASSERT_EQ(worker.wait_for(5s), std::future_status::ready);
        EXPECT_GE(Clock::now() - started, 300ms);
        EXPECT_FALSE(worker.get());
        EXPECT_TRUE(watched.link->timedOut());
        // Closed as an unplug closes it: every later transfer fails at once.
        EXPECT_EQ(watched.bus->openChannelCount(), 0u);
        ((*watched.bus).*c.stall)(false);
        EXPECT_EQ(watched.link->sendCommand(CMD_FLASH_INFO), STATUS_LINK_FAILED);
        EXPECT_FALSE(watched.link->readResponse());

        // The job's own close keeps the answer for the front-end; the next open starts afresh.
        watched.link->closeLink();
        EXPECT_TRUE(watched.link->timedOut());
        ASSERT_TRUE(watched.link->openLink());
        EXPECT_FALSE(watched.link->timedOut());
    }
}

// An erase polled for longer than the timeout, each poll answered in a fraction of it.
TEST(InactivityTimeout, TransfersThatKeepCompletingNeverTripIt)
{
    WatchedLink watched(400ms);
    watched.bus->setControlHandler([](const ControlCall&) {
        std::this_thread::sleep_for(10ms);
        return ControlAnswer{true, STATUS_OK};
    });
    ASSERT_TRUE(watched.link->openLink());

    const auto started = Clock::now();
    while (Clock::now() - started < 1200ms)
        ASSERT_EQ(watched.link->sendCommand(CMD_ERASE_ALL_POLL), STATUS_OK);
    EXPECT_FALSE(watched.link->timedOut());
    EXPECT_EQ(watched.bus->openChannelCount(), 3u);
}

// Time the tool spends between transfers is not the handset's.
TEST(InactivityTimeout, AnIdleLinkDoesNotTripIt)
{
    WatchedLink watched(300ms);
    ASSERT_TRUE(watched.link->openLink());
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(watched.link->sendCommand(CMD_FLASH_INFO), STATUS_OK);
    EXPECT_FALSE(watched.link->timedOut());
}

// Without a timeout the link waits as long as the handset takes, until someone closes it.
TEST(InactivityTimeout, WithoutOneAStalledTransferWaitsUntilTheLinkIsClosed)
{
    WatchedLink unwatched(0ms);
    ASSERT_TRUE(unwatched.link->openLink());
    unwatched.bus->queueBulkReadResponse(ScriptedBus::textResponse("late"));
    unwatched.bus->stallReads(true);

    auto worker = std::async(std::launch::async, [&] { return unwatched.link->readResponse(); });
    EXPECT_EQ(worker.wait_for(700ms), std::future_status::timeout);
    unwatched.link->closeLink();
    ASSERT_EQ(worker.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(worker.get());
    EXPECT_FALSE(unwatched.link->timedOut());
}

} // namespace
} // namespace quor::test
