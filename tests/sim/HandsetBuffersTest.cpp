// The handset's own cost per packet: a session of data packets, sector reads and NAND data
// allocates nothing once it runs, whatever its length.

#include "AllocationCount.h"
#include "HandsetDriver.h"

#include <gtest/gtest.h>

namespace quor::test {
namespace {

TEST(HandsetBuffers, PacketsAndResponsesAllocateNothing)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();
    const auto select = TargetLink::commandFrame(CMD_SECTOR_SELECT, 0x8000, 0, 0, 0); // a 32 KiB sector
    const auto read = TargetLink::commandFrame(CMD_SECTOR_READ, 0, 0, 0, 0);
    const auto nandInit = TargetLink::commandFrame(CMD_NAND_INIT, 0, 0, 0, 0);
    const auto flashData = HandsetDriver::dataPacket(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
    const auto nandData = HandsetDriver::dataPacket(CMD_NAND_DATA, bytePattern(kMaxNandPayload, 4));
    std::vector<std::uint8_t> response(kResponseSize);
    ASSERT_EQ(driver.transfer(nandInit), STATUS_OK);

    // Every kind of exchange once, as a job makes them.
    const auto round = [&] {
        std::size_t got = 0;
        return driver.transfer(select) == STATUS_OK && driver.transfer(read) == STATUS_OK &&
               handset.read(driver.session(), response, got) && got == kResponseSize &&
               driver.transfer(flashData) == STATUS_OK && driver.transfer(nandData) == STATUS_OK;
    };
    const auto allocationsIn = [&](int rounds) {
        AllocationCount allocations;
        for (int i = 0; i < rounds; ++i)
            EXPECT_TRUE(round());
        return allocations.count();
    };
    allocationsIn(2); // first uses: the counters' entries for each command code
    EXPECT_EQ(allocationsIn(1), 0u);
    EXPECT_EQ(allocationsIn(20), 0u);
    EXPECT_TRUE(handset.violations().empty());
}

} // namespace
} // namespace quor::test
