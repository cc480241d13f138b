// The simulated handset on its own: the handshake, the boot, and every command against the
// flash, areas, EEPROM and NAND, driven one protocol step at a time.

#include "HandsetDriver.h"
#include "sim/FlashMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace quor::test {
namespace {

// The status the model answers every refused step with.
constexpr std::uint8_t kFailed = HandsetModel::kFailed;

// --- Handshake -----------------------------------------------------------------------------

struct ViolationCase {
    const char* name;
    std::function<std::optional<std::uint8_t>(HandsetDriver&)> act; // the answer to the faulty step
};

// Each faulty step on a fresh handset must be refused and counted without moving the boot on; a
// good 10-byte transfer afterwards must still be taken as the bootstrap.
TEST(HandsetHandshake, RefusesWhatDoesNotAddUpAndStaysUsable)
{
    const std::vector<std::uint8_t> ten(10, 0x5A);
    const std::vector<ViolationCase> cases = {
        {"wrong first fixed byte",
         [](HandsetDriver& d) {
             // block() builds a well-formed control block; each case spoils one part of it.
             auto block = HandsetDriver::block(CONTROL_KIND_SEND, 10);
             block[0] = 0x18;
             return d.control(block);
         }},
        {"wrong second fixed byte",
         [](HandsetDriver& d) {
             auto block = HandsetDriver::block(CONTROL_KIND_SEND, 10);
             block[1] = 0x04;
             return d.control(block);
         }},
        {"trailer not 1",
         [](HandsetDriver& d) {
             auto block = HandsetDriver::block(CONTROL_KIND_SEND, 10);
             // block() writes the trailer as 1, so 0 breaks only that.
             block[kControlTrailerOffset] = 0;
             return d.control(block);
         }},
        {"unknown kind", [](HandsetDriver& d) { return d.control(3, 0); }},
        {"kind 1 without a transfer", [](HandsetDriver& d) { return d.control(CONTROL_KIND_DONE, 0); }},
        {"fewer bytes than announced",
         [&](HandsetDriver& d) {
             // Announces 11 but writes 10, so the DONE finds a byte missing.
             d.control(CONTROL_KIND_SEND, 11);
             d.write(ten);
             return d.control(CONTROL_KIND_DONE, 0);
         }},
        {"more bytes than announced",
         [&](HandsetDriver& d) {
             // Announces 9 but writes 10.
             d.control(CONTROL_KIND_SEND, 9);
             d.write(ten);
             return d.control(CONTROL_KIND_DONE, 0);
         }},
        {"kind 1 with bytes left",
         [&](HandsetDriver& d) {
             d.control(CONTROL_KIND_SEND, 10);
             d.write(ten);
             // The DONE carries a count of 1 where a count of 0 belongs.
             return d.control(CONTROL_KIND_DONE, 1);
         }},
        {"a chunk before the bootstrap", [](HandsetDriver& d) { return d.control(CONTROL_KIND_CHUNK, 100); }},
    };
    for (const ViolationCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetModel handset(quickConfig());
        HandsetDriver driver(handset);
        EXPECT_EQ(c.act(driver), kFailed);
        // At least one refusal: a case sends up to three steps, and more than one of them may be
        // refused.
        EXPECT_GE(handset.counters().refusals, 1u);
        EXPECT_EQ(handset.bootStage(), BootStage::WaitingBootstrap);
        EXPECT_EQ(driver.transfer(ten), STATUS_OK) << "a good transfer still goes through";
        EXPECT_EQ(handset.bootStage(), BootStage::WaitingDownloader);
    }
}

TEST(HandsetHandshake, BytesWithoutAnAnnouncementFailTheWrite)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    const std::vector<std::uint8_t> bytes(8, 1);
    EXPECT_FALSE(driver.write(bytes));
    // Refused bytes are not counted as sent.
    EXPECT_EQ(handset.counters().bytesOut, 0u);
}

TEST(HandsetHandshake, LargeImageArrivesAfterChunksAndALow16BitCount)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    ASSERT_EQ(driver.transfer(bytePattern(100, 1)), STATUS_OK);
    driver.waitBootstrapPause();
    // Chunks of 32768, 32768 and 4464 announce the full 70000 bytes.
    EXPECT_EQ(driver.control(CONTROL_KIND_CHUNK, 32768), STATUS_OK);
    EXPECT_EQ(driver.control(CONTROL_KIND_CHUNK, 32768), STATUS_OK);
    EXPECT_EQ(driver.control(CONTROL_KIND_CHUNK, 4464), STATUS_OK);
    // transfer casts the size to 16 bits: 70000 - 65536 = 4464, the size of the last chunk.
    EXPECT_EQ(driver.transfer(bytePattern(70000, 2)), STATUS_OK); // announced as 4464
    EXPECT_EQ(handset.bootStage(), BootStage::Running);
    // 100 bootstrap bytes plus the 70000-byte image.
    EXPECT_EQ(handset.counters().bytesOut, 70100u);
}

// --- Boot ----------------------------------------------------------------------------------

TEST(HandsetBoot, CommandsBeforeTheDownloaderAreRefused)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    // Before any bootstrap a command frame is refused.
    EXPECT_EQ(driver.command(CMD_FLASH_INFO), kFailed);
    // transfer announces 0 and writes nothing before its DONE.
    EXPECT_EQ(driver.transfer({}), kFailed) << "an empty bootstrap";
    EXPECT_EQ(handset.bootStage(), BootStage::WaitingBootstrap);

    ASSERT_EQ(driver.transfer(bytePattern(500, 3)), STATUS_OK);
    driver.waitBootstrapPause();
    // A command after the bootstrap is refused while the handset waits for the downloader; it
    // leaves no response and is not counted as a command.
    EXPECT_EQ(driver.command(CMD_FLASH_INFO), kFailed);
    EXPECT_EQ(handset.bootStage(), BootStage::WaitingDownloader);
    EXPECT_FALSE(driver.response());
    EXPECT_TRUE(handset.counters().commands.empty());
}

TEST(HandsetBoot, DownloaderIsChunkAnnouncedExactlyWhenOver0x8000Bytes)
{
    struct Case {
        std::size_t size;
        bool chunks;
        bool accepted;
    };
    // 0x8000 bytes pass under a plain announcement; one byte more needs chunks, and chunks for an
    // image that fits are refused.
    const std::vector<Case> cases = {
        {0x8000, false, true},
        {0x8001, true, true},
        {0x8001, false, false}, // a plain announcement cannot carry it faithfully
        {0x8000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << (c.chunks ? " with chunks" : " without chunks"));
        HandsetModel handset(quickConfig());
        HandsetDriver driver(handset);
        ASSERT_EQ(driver.transfer(bytePattern(300, 1)), STATUS_OK);
        driver.waitBootstrapPause();
        if (c.chunks) {
            // Announces min(left, kImageChunkSize) bytes at a time until the whole size is
            // covered, as transferImage does.
            for (std::size_t left = c.size; left > 0; left -= std::min(left, kImageChunkSize))
                driver.control(CONTROL_KIND_CHUNK, static_cast<std::uint16_t>(std::min(left, kImageChunkSize)));
        }
        EXPECT_EQ(driver.transfer(bytePattern(c.size, 2)), c.accepted ? STATUS_OK : kFailed);
        // A refused image leaves the handset waiting for the downloader.
        EXPECT_EQ(handset.bootStage(), c.accepted ? BootStage::Running : BootStage::WaitingDownloader);
    }
}

TEST(HandsetBoot, PluggingInAgainStartsOverButKeepsTheFlash)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();
    const auto first = driver.session();
    const std::vector<std::uint8_t> data(16, 0x42);
    ASSERT_EQ(driver.writeSector(0x8000, data), STATUS_OK);

    // plugIn opens a new session: the boot starts over and the counters restart at zero.
    driver.replug();
    EXPECT_EQ(handset.bootStage(), BootStage::WaitingBootstrap);
    EXPECT_EQ(handset.counters().transfers, 0u) << "counters are per session";
    std::uint8_t status = 0;
    // The first session's id is refused from now on.
    EXPECT_FALSE(handset.control(first, HandsetDriver::block(CONTROL_KIND_SEND, 1), status)) << "old session";
    // The flash written before the replug is still there.
    EXPECT_EQ(handset.flash(0x8000, 16), data);
}

// --- Frames --------------------------------------------------------------------------------

TEST(HandsetFrames, MalformedFramesAndPacketsAreRefused)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();

    auto frame = TargetLink::commandFrame(CMD_FLASH_INFO, 0, 0, 0, 0);
    // Each spoilt frame is rebuilt from a good one, so only one thing is wrong at a time.
    frame[0] ^= 1;
    EXPECT_EQ(driver.transfer(frame), kFailed) << "start marker";
    frame = TargetLink::commandFrame(CMD_FLASH_INFO, 0, 0, 0, 0);
    frame[kFrameEndOffset] ^= 1;
    EXPECT_EQ(driver.transfer(frame), kFailed) << "end marker";

    std::vector<std::uint8_t> longFrame(40, 0);
    std::copy(frame.begin(), frame.end(), longFrame.begin());
    // Restores the end marker spoilt above, so only the 40-byte length is wrong.
    writeLe32(longFrame, kFrameEndOffset, kEndMarker);
    EXPECT_EQ(driver.transfer(longFrame), kFailed) << "a frame is exactly 32 bytes";

    auto packet = HandsetDriver::dataPacket(CMD_NAND_DATA, std::vector<std::uint8_t>(10, 1));
    // The length word claims 11 payload bytes where the packet carries 10.
    writeLe32(packet, kDataLengthOffset, 11);
    EXPECT_EQ(driver.transfer(packet), kFailed) << "length word disagrees";

    EXPECT_EQ(driver.command(7), kFailed) << "code 7 does not exist";
    EXPECT_EQ(driver.command(20), kFailed);
    // Six refusals: the two markers, the long frame, the length word and the two unknown codes.
    EXPECT_EQ(handset.counters().refusals, 6u);
}

TEST(HandsetFrames, WithoutStrictChecksAnUnreadResponseIsDiscardedByTheNextCommand)
{
    HandsetConfig config = quickConfig();
    config.protocol.strict = false;
    HandsetModel handset(config);
    HandsetDriver driver(handset);
    driver.boot();
    // FLASH_INFO's response is left unread.
    ASSERT_EQ(driver.command(CMD_FLASH_INFO), STATUS_OK);
    // Area 3, which the default table puts at 0x01E00000.
    ASSERT_EQ(driver.command(CMD_AREA_INFO, 0, 3), STATUS_OK);
    const auto response = driver.response();
    ASSERT_TRUE(response);
    // The block read is area 3's, not the flash info, which the area command dropped.
    EXPECT_EQ(readLe32(*response, kResponseAreaStartOffset), 0x01E00000u);
    EXPECT_FALSE(driver.response());
    EXPECT_EQ(handset.counters().responsesDiscarded, 1u);
}

// --- NOR flash -----------------------------------------------------------------------------

TEST(HandsetNorFlash, ProgrammingOnlyClearsBitsAndEraseSetsThem)
{
    NorFlash flash(HandsetConfig::defaults().regions);
    const std::vector<std::uint8_t> high(6000, 0xF0), low(6000, 0x0F);
    // 0xF0 then 0x0F AND to 0x00: a program can clear bits but never set them.
    ASSERT_TRUE(flash.program(4000, high)); // spans two pages
    ASSERT_TRUE(flash.program(4000, low));
    EXPECT_EQ(flash.read(4000, 6000), std::vector<std::uint8_t>(6000, 0x00));
    // The byte before the programmed range stays erased.
    EXPECT_EQ(flash.read(3999, 1), std::vector<std::uint8_t>{0xFF});
    // Erasing bytes 5000 to 5099 sets them to 0xFF; the reads at 4999 and 5100 still show the 0x00
    // around them.
    ASSERT_TRUE(flash.erase(5000, 100));
    std::vector<std::uint8_t> expected(102, 0xFF);
    expected.front() = expected.back() = 0x00;
    EXPECT_EQ(flash.read(4999, 102), expected);
    // A program that runs past the last byte is refused.
    EXPECT_FALSE(flash.program(flash.size() - 1, high)) << "past the end";
}

// Changes are stored as runs of changed bytes, in pieces of a staging buffer, into memory
// whose unwritten pages read as erased or into a file: every mix of written and unwritten
// pages, runs longer than a piece, and erases across both end as a plain byte model says.
TEST(HandsetNorFlash, ChangesLandAlikeInMemoryAndInAFile)
{
    TempDir dir;
    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        NorFlash flash(HandsetConfig::defaults().regions);
        if (inFile) {
            std::string problem;
            auto memory = FlashMemory::mapFile(dir.path() / "flash.bin", flash.size(), problem);
            ASSERT_TRUE(memory) << problem;
            // From here the flash keeps its bytes in the mapped file rather than in memory.
            flash.useMemory(std::move(*memory));
        }
        // The plain byte model: a program ANDs bytes in, an erase fills with kErased.
        std::vector<std::uint8_t> model(flash.size(), NorFlash::kErased);
        const auto program = [&](std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
            ASSERT_TRUE(flash.program(at, bytes));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                model[at + i] &= bytes[i];
        };
        const auto erase = [&](std::uint32_t at, std::uint32_t length) {
            ASSERT_TRUE(flash.erase(at, length));
            std::fill_n(model.begin() + at, length, NorFlash::kErased);
        };
        // 200000 bytes from 0x1003 end just before 0x31D43.
        program(0x1003, bytePattern(200000, 1)); // unaligned, over three staging pieces
        program(0x90000, std::vector<std::uint8_t>(1, 0x00));
        program(0x1003 + 70000, bytePattern(100, 2)); // clears some bits, keeps others
        // From 0x20011 up to 0xA0011: the tail of the first run, then unwritten pages, then the
        // lone byte at 0x90000.
        erase(0x20000 + 17, 0x80000);                 // written pages, then unwritten ones, then one written byte
        program(0x30000, bytePattern(5000, 3));
        // Compares the first MiB, where every change was made.
        EXPECT_EQ(flash.read(0, 0x100000), std::vector<std::uint8_t>(model.begin(), model.begin() + 0x100000));
        erase(0, flash.size());
        EXPECT_EQ(flash.read(0, 0x100000), std::vector<std::uint8_t>(0x100000, NorFlash::kErased));
        // The backing store reported no problem.
        EXPECT_EQ(flash.storeProblem(), "");
        if (inFile) {
            // Reads the file itself to check that the final erase reached it.
            std::ifstream file(dir.path() / "flash.bin", std::ios::binary);
            std::vector<std::uint8_t> bytes(0x100000);
            file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(0x100000, NorFlash::kErased)) << "the file holds it";
        }
    }
}

TEST(HandsetNorFlash, GeometryLocatesSectors)
{
    NorFlash flash(HandsetConfig::defaults().regions);
    // 32 MiB in 259 sectors: four of 0x8000 fill the first 0x20000, and 255 of 0x20000 the rest.
    EXPECT_EQ(flash.size(), 32u * 1024 * 1024);
    EXPECT_EQ(flash.sectorCount(), 259u);
    // FlashSector holds index, start and size, in that order.
    EXPECT_EQ(flash.sectorAt(0x7FFF), (FlashSector{0, 0, 0x8000}));
    EXPECT_EQ(flash.sectorAt(0x20000), (FlashSector{4, 0x20000, 0x20000}));
    EXPECT_EQ(flash.sectorAt(0x01FFFFFF), (FlashSector{258, 0x01FE0000, 0x20000}));
    // The first address past the flash has no sector.
    EXPECT_FALSE(flash.sectorAt(0x02000000));
    EXPECT_EQ(flash.sectorByIndex(5), (FlashSector{5, 0x40000, 0x20000}));
}

TEST(HandsetSectors, ReadComesInPiecesFromTheSelectedAddressToTheSectorEnd)
{
    struct Case {
        std::uint32_t address;
        std::vector<std::uint32_t> pieces;
    };
    // 0x8010 leaves 0x7FF0 = 32752 bytes of its 32 KiB sector; 0x20100 leaves 0x1FF00 = 130816 = 3
    // x 32768 + 32512 of its 128 KiB sector; the last flash byte is one piece of 1.
    const std::vector<Case> cases = {
        {0x00000000, {32768}},                      // small sector
        {0x00008010, {32752}},                      // inside a small sector
        {0x00020000, {32768, 32768, 32768, 32768}}, // large sector
        {0x00020100, {32768, 32768, 32768, 32512}},
        {0x01FFFFFF, {1}},
    };
    HandsetModel handset(quickConfig());
    // Patterned flash, so the pieces are checked against real bytes rather than erased ones.
    handset.loadFlash(0, bytePattern(0x60000, 5));
    HandsetDriver driver(handset);
    driver.boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(driver.command(CMD_SECTOR_SELECT, c.address), STATUS_OK);
        std::vector<std::uint8_t> read;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const bool last = i + 1 == c.pieces.size();
            // MORE_PIECES until the last piece, which answers OK.
            EXPECT_EQ(driver.command(CMD_SECTOR_READ), last ? STATUS_OK : STATUS_MORE_PIECES);
            const auto response = driver.response();
            ASSERT_TRUE(response);
            EXPECT_EQ(HandsetDriver::length(*response), c.pieces[i]);
            const auto piece = HandsetDriver::payload(*response);
            read.insert(read.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(read, handset.flash(c.address, read.size()));
    }
    // One sector read counted per select.
    EXPECT_EQ(handset.counters().sectorsRead, cases.size());
}

TEST(HandsetSectors, FirstDataAfterASelectErasesFromTheAddressOnly)
{
    HandsetModel handset(quickConfig());
    const std::uint32_t sector = 0x00020000, address = sector + 0x100;
    // Zeros in this sector and the next: any 0xFF afterwards can only come from an erase.
    handset.loadFlash(sector, std::vector<std::uint8_t>(0x40000, 0x00)); // this sector and the next
    HandsetDriver driver(handset);
    driver.boot();

    const auto first = bytePattern(0x8000, 1), second = bytePattern(0x100, 2);
    auto both = first;
    both.insert(both.end(), second.begin(), second.end());
    // writeSector pads the 0x8100 data bytes with 0xFF to the 0x1FF00 bytes from the address to
    // the sector end.
    ASSERT_EQ(driver.writeSector(address, both), STATUS_OK); // each packet follows the one before

    // Zeros before the address survive: the erase starts at the address, not at the sector start.
    EXPECT_EQ(handset.flash(sector, 0x100), std::vector<std::uint8_t>(0x100, 0x00)) << "before the address";
    EXPECT_EQ(handset.flash(address, first.size()), first);
    EXPECT_EQ(handset.flash(address + first.size(), second.size()), second);
    // The data ends 0x8100 bytes after the address; from there to the sector end only 0xFF padding
    // was written.
    const std::uint32_t rest = address + 0x8100;
    EXPECT_EQ(handset.flash(rest, sector + 0x20000 - rest), std::vector<std::uint8_t>(sector + 0x20000 - rest, 0xFF));
    EXPECT_EQ(handset.flash(sector + 0x20000, 4), std::vector<std::uint8_t>(4, 0x00)) << "next sector untouched";
    // Programmed once; an erase from inside the sector is not counted as a sector erase.
    EXPECT_EQ(handset.counters().sectorsProgrammed, 1u);
    EXPECT_EQ(handset.counters().sectorsErased, 0u);
    EXPECT_TRUE(handset.violations().empty());
}

TEST(HandsetSectors, DataPastTheSectorEndOrWithoutASelectionFails)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();
    const std::vector<std::uint8_t> data(0x11, 0x00);
    EXPECT_EQ(driver.packet(CMD_FLASH_DATA, data), STATUS_FLASH_DATA_FAILED_A) << "no selection";
    ASSERT_EQ(driver.command(CMD_SECTOR_SELECT, 0x7FF0), STATUS_OK);
    // 0x7FF0 + 0x11 = 0x8001, one byte past the sector that ends at 0x8000, so the packet is
    // refused and nothing is written.
    EXPECT_EQ(driver.packet(CMD_FLASH_DATA, data), STATUS_FLASH_DATA_FAILED_A);
    EXPECT_EQ(handset.flash(0x7FF0, 0x11), std::vector<std::uint8_t>(0x11, 0xFF));
    EXPECT_EQ(driver.command(CMD_SECTOR_SELECT, 0x02000000), kFailed) << "outside the flash";
    EXPECT_EQ(driver.command(CMD_SECTOR_READ), kFailed) << "the failed select left nothing selected";
}

// --- Erase ---------------------------------------------------------------------------------

TEST(HandsetErase, WholeFlashErasesOneSectorPerPoll)
{
    HandsetConfig config;
    // Two sectors of 0x8000 and two of 0x20000: 0x50000 bytes in four sectors.
    config.regions = {{2, 0x8000}, {2, 0x20000}};
    HandsetModel handset(quickConfig(config));
    handset.loadFlash(0, std::vector<std::uint8_t>(0x50000, 0x00));
    HandsetDriver driver(handset);
    driver.boot();

    EXPECT_EQ(driver.command(CMD_ERASE_ALL_POLL), kFailed) << "nothing to poll yet";
    ASSERT_EQ(driver.command(CMD_ERASE_ALL), STATUS_OK);
    std::vector<std::uint8_t> polls;
    // Four polls, one sector each; the fourth answers STATUS_ERASE_DONE.
    for (int i = 0; i < 4; ++i)
        polls.push_back(*driver.command(CMD_ERASE_ALL_POLL));
    EXPECT_EQ(polls, (std::vector<std::uint8_t>{0, 0, 0, STATUS_ERASE_DONE}));
    EXPECT_EQ(handset.flash(0, 0x50000), std::vector<std::uint8_t>(0x50000, 0xFF));
    EXPECT_EQ(handset.counters().sectorsErased, 4u);
    EXPECT_EQ(driver.command(CMD_ERASE_ALL_POLL), kFailed) << "done is done";
}

TEST(HandsetErase, AreaErasesItsSectorsOnly)
{
    HandsetModel handset(quickConfig());
    // 0x200000 bytes from 0x01E00000 reach the flash end: 16 sectors of 0x20000.
    const std::uint32_t start = 0x01E00000, size = 0x00200000;
    // Four zero bytes before the area show that it stays untouched.
    handset.loadFlash(start - 4, std::vector<std::uint8_t>(size + 4, 0x00));
    HandsetDriver driver(handset);
    driver.boot();

    // The end word is the area's last byte, so a valid end is a sector end minus one.
    EXPECT_EQ(driver.command(CMD_ERASE_AREA, start + 1, 0, start + size - 1), kFailed) << "not on a sector start";
    EXPECT_EQ(driver.command(CMD_ERASE_AREA, start, 0, start + size - 2), kFailed) << "not on a sector end";
    EXPECT_EQ(driver.command(CMD_ERASE_AREA, start, 0, start + size), kFailed) << "past the flash end";
    ASSERT_EQ(driver.command(CMD_ERASE_AREA, start, 0, start + size - 1), STATUS_OK);
    EXPECT_EQ(driver.command(CMD_ERASE_ALL_POLL), kFailed) << "wrong poll for an area erase";
    // Counts the OK start answer and every OK poll: 16 in all, one per sector.
    int polls = 1;
    while (driver.command(CMD_ERASE_AREA_POLL) == STATUS_OK)
        ++polls;
    EXPECT_EQ(polls, 16);
    EXPECT_EQ(handset.flash(start, size), std::vector<std::uint8_t>(size, 0xFF));
    EXPECT_EQ(handset.flash(start - 4, 4), std::vector<std::uint8_t>(4, 0x00));
    EXPECT_EQ(handset.counters().sectorsErased, 16u);
}

TEST(HandsetErase, TheAreaPollEndsWith11Or12AsConfiguredAfterTheSameWork)
{
    struct Case {
        AreaEraseDone done;
        std::vector<std::uint8_t> lastAnswers; // of three area erases in one session
    };
    const std::vector<Case> cases = {
        {AreaEraseDone::Status11, {11, 11, 11}},
        {AreaEraseDone::Status12, {12, 12, 12}},
        {AreaEraseDone::Alternate, {11, 12, 11}},
    };
    // 0x18000 to 0x1FFFF and 0x20000 to 0x3FFFF: two sectors, so the start and one OK poll, then
    // the final answer.
    const std::uint32_t start = 0x18000, last = 0x3FFFF; // the last small sector and the first large one
    for (const Case& c : cases) {
        HandsetConfig config = quickConfig();
        config.areaEraseDone = c.done;
        HandsetModel handset(config);
        HandsetDriver driver(handset);
        driver.boot();
        std::vector<std::uint8_t> lastAnswers;
        for (int erase = 0; erase < 3; ++erase) {
            SCOPED_TRACE(erase);
            // Zeros are reloaded before each erase, so every round shows its own erase.
            handset.loadFlash(start, std::vector<std::uint8_t>(last + 1 - start, 0x00));
            ASSERT_EQ(driver.command(CMD_ERASE_AREA, start, 0, last), STATUS_OK);
            EXPECT_EQ(driver.command(CMD_ERASE_AREA_POLL), STATUS_OK);
            lastAnswers.push_back(*driver.command(CMD_ERASE_AREA_POLL));
            EXPECT_EQ(handset.flash(start, last + 1 - start), std::vector<std::uint8_t>(last + 1 - start, 0xFF));
        }
        // Alternate switches between 11 and 12 from one area erase to the next in the session.
        EXPECT_EQ(lastAnswers, c.lastAnswers);
        // Three erases of two sectors each.
        EXPECT_EQ(handset.counters().sectorsErased, 6u);
        EXPECT_TRUE(handset.violations().empty());
    }
}

// --- Areas and flash reads -----------------------------------------------------------------

TEST(HandsetAreas, AnswersStartAndSizeOfTheDefaultLayout)
{
    struct Case {
        std::uint8_t index;
        std::uint32_t start;
        std::uint32_t size;
    };
    // Indices 4, 10 and 200 answer a start and size of 0.
    const std::vector<Case> cases = {
        {0, 0x00000000, 0x00C00000},
        {1, 0x00C00000, 0x00100000},
        {2, 0x00D00000, 0x00100000},
        {3, 0x01E00000, 0x00200000},
        {4, 0, 0},
        {5, 0x01000000, 0x00600000},
        {6, 0x00E00000, 0x00200000},
        {10, 0, 0},
        {200, 0, 0},
    };
    // A strict handset refuses the indices a download never asks for; the table has them all.
    HandsetConfig config = quickConfig();
    config.protocol.strict = false;
    HandsetModel handset(config);
    HandsetDriver driver(handset);
    driver.boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.index));
        // byte9 carries the area index.
        ASSERT_EQ(driver.command(CMD_AREA_INFO, 0, c.index), STATUS_OK);
        const auto response = driver.response();
        ASSERT_TRUE(response);
        EXPECT_EQ(readLe32(*response, kResponseAreaStartOffset), c.start);
        EXPECT_EQ(readLe32(*response, kResponseAreaSizeOffset), c.size);
    }
}

TEST(HandsetFlashRead, AnswersExactlyTheRequestedBytesInsideTheFlash)
{
    struct Case {
        std::uint32_t address;
        std::uint32_t count;
        bool accepted;
    };
    // The flash end at 32 MiB.
    const std::uint32_t end = 0x02000000;
    // A count must be 1 to 32768 and the range must end inside the flash; 0xFFFFFFFF + 2 wraps to
    // 1 in 32 bits and must still be refused.
    const std::vector<Case> cases = {
        {0x00010000, 32768, true}, {end - 1, 1, true}, {end - 32768, 32768, true}, {end - 1, 2, false},
        {end, 1, false},           {0, 0, false},      {0, 32769, false},          {0xFFFFFFFF, 2, false},
    };
    HandsetModel handset(quickConfig());
    handset.loadFlash(0x00010000, bytePattern(0x8000, 3));
    HandsetDriver driver(handset);
    driver.boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << " " << c.count);
        // word12 carries the address and word16 the count.
        EXPECT_EQ(driver.command(CMD_FLASH_READ, c.address, 0, c.count), c.accepted ? STATUS_OK : kFailed);
        const auto response = driver.response();
        // A refused read leaves no response.
        ASSERT_EQ(response.has_value(), c.accepted);
        if (response) {
            EXPECT_EQ(HandsetDriver::length(*response), c.count);
            EXPECT_EQ(HandsetDriver::payload(*response), handset.flash(c.address, c.count));
        }
    }
}

// --- EEPROM, NAND, finalize ----------------------------------------------------------------

std::vector<std::uint8_t> parameterPacket(std::uint16_t id, std::vector<std::uint8_t> data)
{
    // Tag 0x0E, then a length byte counting the bytes after it (id 2, size 2, zero 1, data,
    // checksum 1, so data + 6), then id and data size as little-endian 16-bit words at 2 and 4 and
    // a zero byte at 6.
    std::vector<std::uint8_t> packet{0x0E, static_cast<std::uint8_t>(data.size() + 6), 0, 0, 0, 0, 0};
    writeLe16(packet, 2, id);
    writeLe16(packet, 4, static_cast<std::uint16_t>(data.size()));
    packet.insert(packet.end(), data.begin(), data.end());
    // The last byte is the XOR of all before it: for id 0x2024 and data 0x07,
    // 0E^07^24^20^01^00^00^07 = 0x0B.
    std::uint8_t checksum = 0;
    for (std::uint8_t byte : packet)
        checksum ^= byte;
    packet.push_back(checksum);
    return packet;
}

TEST(HandsetEeprom, StoresCheckedParametersByIdentifier)
{
    const auto good = parameterPacket(0x2024, {0x07});
    EXPECT_EQ(good, (std::vector<std::uint8_t>{0x0E, 0x07, 0x24, 0x20, 0x01, 0x00, 0x00, 0x07, 0x0B}));

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Each spoils one field of the good packet, and every one must be refused.
    const std::vector<Case> spoiled = {
        {"checksum", [](auto& p) { p.back() ^= 1; }},  {"tag", [](auto& p) { p[0] = 0x0F; }},
        {"length byte", [](auto& p) { p[1] = 0x08; }}, {"zero byte", [](auto& p) { p[6] = 1; }},
        {"size word", [](auto& p) { p[4] = 2; }},      {"total length", [](auto& p) { p.push_back(0); }},
        {"too short", [](auto& p) { p.resize(7); }},
    };
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();
    for (const Case& c : spoiled) {
        SCOPED_TRACE(c.name);
        auto packet = good;
        c.spoil(packet);
        EXPECT_EQ(driver.packet(CMD_PARAM_DATA, packet), kFailed);
    }
    // The refused packets stored nothing.
    EXPECT_TRUE(handset.parameters().empty());

    ASSERT_EQ(driver.packet(CMD_PARAM_DATA, good), STATUS_OK);
    ASSERT_EQ(driver.packet(CMD_PARAM_DATA, parameterPacket(0x4012, {1, 2, 3, 4})), STATUS_OK);
    // The same id again: the later data replaces the earlier.
    ASSERT_EQ(driver.packet(CMD_PARAM_DATA, parameterPacket(0x2024, {0x09})), STATUS_OK);
    const std::map<std::uint16_t, std::vector<std::uint8_t>> expected = {{0x2024, {0x09}}, {0x4012, {1, 2, 3, 4}}};
    EXPECT_EQ(handset.parameters(), expected);
    // Three stores counted, though the map holds only two ids.
    EXPECT_EQ(handset.counters().parametersStored, 3u);
}

TEST(HandsetNand, StreamsImagesStartedByCommand15)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();
    const auto data = bytePattern(kMaxNandPayload, 4);
    EXPECT_EQ(driver.packet(CMD_NAND_DATA, data), kFailed) << "no image started";
    ASSERT_EQ(driver.command(CMD_NAND_INFO), STATUS_OK);
    // The NAND information response is one byte longer than its text.
    EXPECT_EQ(HandsetDriver::length(*driver.response()), nandInformationText(handset.config()).size() + 1);

    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, data), STATUS_OK);
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, std::span(data).first(10)), STATUS_OK);
    EXPECT_EQ(driver.packet(CMD_NAND_DATA, bytePattern(kMaxNandPayload + 1, 4)), kFailed) << "payload limit";
    // A second INIT starts another image, which stays empty.
    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);

    const auto images = handset.nandImages();
    ASSERT_EQ(images.size(), 2u);
    auto expected = data;
    // The first image is the full packet and the 10-byte one; the refused oversized packet added
    // nothing.
    expected.insert(expected.end(), data.begin(), data.begin() + 10);
    EXPECT_EQ(images[0], expected);
    EXPECT_TRUE(images[1].empty());
}

TEST(HandsetFinalize, AcceptsTheSequenceAndRecordsTheImageLength)
{
    HandsetModel handset(quickConfig());
    HandsetDriver driver(handset);
    driver.boot();
    EXPECT_EQ(driver.command(CMD_FINALIZE_FIRST), STATUS_OK);
    // word16 carries the length that imageLengths records.
    EXPECT_EQ(driver.command(CMD_IMAGE_LENGTH, 0, 0, 12345), STATUS_OK);
    EXPECT_EQ(driver.command(CMD_FMS_INIT, 0, 1), STATUS_OK);
    EXPECT_EQ(driver.command(CMD_FINALIZE_LAST), STATUS_OK);
    const HandsetCounters counters = handset.counters();
    EXPECT_EQ(counters.imageLengths, std::vector<std::uint32_t>{12345});
    // Each of the four commands is counted exactly once.
    for (std::uint8_t code : {CMD_FINALIZE_FIRST, CMD_IMAGE_LENGTH, CMD_FMS_INIT, CMD_FINALIZE_LAST})
        EXPECT_EQ(counters.command(code), 1u) << int(code);
}

} // namespace
} // namespace quor::test
