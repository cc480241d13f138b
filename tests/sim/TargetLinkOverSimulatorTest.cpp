// The tool's link against the in-process simulated handset: the exchange as the tool really
// performs it, end to end through SimulatorBus.

#include "HandsetDriver.h"
#include "base/ByteOrder.h"
#include "link/TargetLink.h"
#include "sim/SimulatorBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

namespace quor::test {
namespace {

// Byte i is seed + 7*i + i/256, truncated to 8 bits. With seed 1, bytes 0 to 2 are 1, 8 and 15,
// and byte 256 is 2. The i>>8 term shifts each 256-byte block, so blocks do not repeat one
// another.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// Each test drives an in-process HandsetModel through a SimulatorBus. The link is opened in SetUp,
// and a failed open ends the test there.
class TargetLinkOverSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.setDebugSink({});
        ASSERT_TRUE(link.openLink());
    }

    void boot()
    {
        ASSERT_EQ(bootLink(link, pattern(3000, 1), pattern(70000, 2)), std::make_pair(STATUS_OK, STATUS_OK));
        // A boot counts only if the model has reached the Running stage.
        ASSERT_EQ(handset->bootStage(), BootStage::Running);
    }

    // Reads the selected sector back as the sector-compare write does.
    std::vector<std::uint8_t> readSector(std::uint32_t address, std::vector<std::uint8_t>* statuses = nullptr)
    {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(link.sendCommand(CMD_SECTOR_SELECT, address), STATUS_OK);
        for (;;) {
            const std::uint8_t status = link.sendCommand(CMD_SECTOR_READ);
            if (statuses)
                statuses->push_back(status);
            EXPECT_TRUE(link.readResponse());
            const auto piece = link.boundedPayload();
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            if (status != STATUS_MORE_PIECES)
                return bytes;
        }
    }

    // Writes the sector from the address to its end, after reading it back as the tool does.
    void writeSector(std::uint32_t address, std::span<const std::uint8_t> data)
    {
        readSector(address);
        // Splits the data into pieces of at most kMaxPayload bytes, each sent as its own
        // FLASH_DATA packet. The 128 KiB test sector takes four packets.
        while (!data.empty()) {
            const auto piece = data.first(std::min(data.size(), kMaxPayload));
            std::vector<std::uint8_t> packet(kFrameSize + piece.size());
            TargetLink::writeDataHeader(packet, static_cast<std::uint32_t>(piece.size()), CMD_FLASH_DATA);
            std::copy(piece.begin(), piece.end(), packet.begin() + kFrameSize);
            ASSERT_EQ(link.sendPacket(packet), STATUS_OK);
            data = data.subspan(piece.size());
        }
    }

    // The model is shared with the bus, so tests can read its counters, flash and boot stage
    // directly.
    std::shared_ptr<HandsetModel> handset = std::make_shared<HandsetModel>(quickConfig());
    TargetLink link{std::make_shared<SimulatorBus>(handset)};
};

TEST_F(TargetLinkOverSimulator, BootsWithBootstrapAndChunkAnnouncedDownloader)
{
    boot();
    const HandsetCounters counters = handset->counters();
    EXPECT_EQ(counters.controlRequestsByKind[CONTROL_KIND_CHUNK], 3u); // 32768, 32768, 4464
    EXPECT_EQ(counters.controlRequestsByKind[CONTROL_KIND_SEND], 2u);
    EXPECT_EQ(counters.controlRequestsByKind[CONTROL_KIND_DONE], 2u);
    // 73000 = 3000 bootstrap bytes + 70000 downloader bytes.
    EXPECT_EQ(counters.bytesOut, 73000u);
    EXPECT_EQ(counters.refusals, 0u);
}

TEST_F(TargetLinkOverSimulator, AnswersFlashInformationText)
{
    boot();
    ASSERT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.payloadText(), "FLASH_NAME:QUORSIM NOR 32M\r\n"
                                  "FLASH_ROM_SIZE:33554432\r\n"
                                  "FLASH_RAM_SIZE:8388608\r\n"
                                  "FLASH_REGION_COUNT:2\r\n"
                                  "FLASH_REGION_0_SECTOR_COUNT:4\r\n"
                                  "FLASH_REGION_0_SECTOR_SIZE:32768\r\n"
                                  "FLASH_REGION_1_SECTOR_COUNT:255\r\n"
                                  "FLASH_REGION_1_SECTOR_SIZE:131072\r\n"
                                  "FLASH_MAX_SECTOR_SIZE:131072\r\n"
                                  "FLASH_MAX_SECTOR_COUNT:259\r\n");
}

TEST_F(TargetLinkOverSimulator, SectorWrittenThenReadBack)
{
    boot();
    const std::uint32_t sector = 0x00020000; // first 128 KiB sector
    const auto data = pattern(0x20000, 9);
    writeSector(sector, data);

    std::vector<std::uint8_t> statuses;
    // The sector must read back unchanged in four pieces: three continuation statuses and a final
    // 0.
    EXPECT_EQ(readSector(sector, &statuses), data);
    EXPECT_EQ(statuses, (std::vector<std::uint8_t>{13, 13, 13, 0}));
    EXPECT_EQ(handset->flash(sector, data.size()), data);
    const HandsetCounters counters = handset->counters();
    EXPECT_EQ(counters.sectorsProgrammed, 1u);
    EXPECT_EQ(counters.sectorsRead, 2u); // before and after the write
    EXPECT_EQ(counters.command(CMD_FLASH_DATA), 4u);
    EXPECT_TRUE(handset->violations().empty());
}

TEST_F(TargetLinkOverSimulator, ClosingTheLinkEndsTheSessionAndReopeningBootsAgain)
{
    boot();
    link.closeLink();
    // Closing ends the model's session, and a command on the closed link fails at once.
    EXPECT_FALSE(handset->sessionOpen());
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_LINK_FAILED);

    ASSERT_TRUE(link.openLink());
    // Reopening starts the boot over, so a command frame sent before a new boot is not accepted.
    EXPECT_EQ(handset->bootStage(), BootStage::WaitingBootstrap);
    EXPECT_NE(link.sendCommand(CMD_FLASH_INFO), STATUS_OK); // a frame is no bootstrap
    boot();
}

TEST_F(TargetLinkOverSimulator, CloseFromAnotherThreadReleasesAStalledCommand)
{
    boot();
    HandsetFaults faults;
    faults.stallCommand = 1;
    handset->setFaults(faults);

    std::uint8_t result = STATUS_OK;
    std::thread worker([&] { result = link.sendCommand(CMD_FLASH_INFO); });
    // Spins until the model has counted the FLASH_INFO. The close then lands while the command is
    // stalled in the handset, not before it was sent.
    while (handset->counters().command(CMD_FLASH_INFO) == 0)
        std::this_thread::yield();
    link.closeLink();
    worker.join();
    EXPECT_EQ(result, STATUS_LINK_FAILED);
}

} // namespace
} // namespace quor::test
