/*
 * Tests binary downloading against a StepRig whose scripted handset is usually answered by a
 * SimpleNor flash model: downloadBinary handles one file and downloadBinaries the job's list. Each
 * test writes x.bin into the rig's folder, sometimes installs an onPacket hook to inject faults or
 * count commands, and runs the download. It then checks the flash contents, the command codes and
 * packets sent, and the statuses and progress the window recorded. The cases cover padding,
 * unchanged sectors, packet splitting, refusals before transfer, stream and file proofs, size
 * limits, handset faults, retries and aborts.
 */
#include "images/BinaryDownload.h"

#include "StepRig.h"
#include "images/ImageProving.h"
#include "images/ImageStream.h"
#include "images/PackedHeader.h"
#include "images/SectorCompareWrite.h"
#include "link/Protocol.h"
#include "support/jobs/PackedImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace quor::test {
namespace {

using ::testing::ElementsAre;

// The whole road of one file over a NOR of 64-byte sectors: flash contents, traffic, reports.
TEST(DownloadBinary, WritesImageChecksumAndPaddingThenFinalizes)
{
    const std::vector<std::uint8_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::vector<std::uint8_t> transfer; // what the flash holds before the 0xFF padding
        std::uint32_t length;
        int lastProgress;
    };
    // Both files begin with the same 8 bytes, and both expect the same 4 bytes after them. The
    // packed case's 10-byte image leaves two more bytes, of 0xFF, before the padding.
    const std::vector<Case> cases = {
        {"plain 8 bytes", eight, {1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0x04, 0x04, 0x0C}, 8, 150},
        {"packed 10 bytes",
         packedImage(ten, 0x100),
         {1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0x04, 0x04, 0x0C, 0xFF, 0xFF},
         10,
         140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        SimpleNor nor(64, 64);
        // The sector starts zeroed, so the 0xFF tail proves the sector was rewritten and not left
        // as it was.
        nor.load(0, std::vector<std::uint8_t>(256, 0x00)); // stale content to be replaced
        rig.useNor(nor);
        rig.dir.write("x.bin", c.file);
        JobOptions options;
        options.binFiles = {"x.bin"};
        ASSERT_TRUE(downloadBinaries(rig.start(options)));

        std::vector<std::uint8_t> expected(64, 0xFF);
        std::copy(c.transfer.begin(), c.transfer.end(), expected.begin());
        EXPECT_EQ(nor.read(0, 64), expected);
        // This pins the exact order of command codes, so adding or reordering a command breaks the
        // test.
        EXPECT_THAT(rig.handset.codes(), ElementsAre(6, 8, 9, 13, 12, 18, 14));
        const auto finalize = rig.handset.packets();
        // Index 4 is the packet of code 12, whose word16 carries the image length (8 or 10,
        // without the 4 added bytes); index 5 is code 18, whose byte9 is 1.
        EXPECT_EQ(finalize[4].word16, c.length);
        EXPECT_EQ(finalize[5].byte9, 1);
        // Progress reports one value and then 0, which resets the bar.
        EXPECT_THAT(rig.window.progress(), ElementsAre(c.lastProgress, 0));
        EXPECT_THAT(rig.window.statuses(), ElementsAre("Downloading x.bin ...", "Finalize binary download ...",
                                                       "x.bin is downloaded successfully"));
    }
}

// The finalize commands' answers change nothing in the download, but a refusal is kept for
// the job's end.
TEST(DownloadBinary, RefusedFinalizeCommandsAreKeptAsWarnings)
{
    StepRig rig;
    SimpleNor nor(64, 64);
    // Command 13 is refused with 3 and command 14 with STATUS_LINK_FAILED. The second warning
    // shows that refusal as answer 1.
    rig.handset.onPacket([&](const SentPacket& packet) -> std::uint8_t {
        if (packet.code == CMD_FINALIZE_FIRST)
            return 3;
        if (packet.code == CMD_FINALIZE_LAST)
            return STATUS_LINK_FAILED;
        return nor.answer(rig.handset, packet);
    });
    rig.dir.write("x.bin", imageBytes(10));
    // The refusals do not fail the file: the download succeeds and the refusals survive only as
    // warnings.
    ASSERT_TRUE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));
    EXPECT_EQ(rig.window.lastStatus(), "x.bin is downloaded successfully");
    EXPECT_THAT(rig.job->warnings(), ElementsAre("x.bin: finalize command 13 fails (answer 3)",
                                                 "x.bin: finalize command 14 fails (answer 1)"));
}

TEST(DownloadBinary, RewritesOnlySectorsThatDiffer)
{
    StepRig rig;
    // 64-byte sectors read back in pieces of 24, so each sector comes as 24 + 24 + 16.
    SimpleNor nor(64, 24); // three pieces per sector
    // 3 * 64 - 4 = 188 bytes, which with the 4 added bytes fill exactly three sectors.
    const auto image = imageBytes(3 * 64 - 4, 9);
    // Sector 1 already holds the image's bytes; the other two do not.
    nor.load(64, std::span(image).subspan(64, 64));
    rig.useNor(nor);
    rig.dir.write("x.bin", image);
    ASSERT_TRUE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));

    EXPECT_EQ(nor.sectorsWritten(), 2u);
    std::vector<std::uint32_t> selected;
    for (const SentPacket& packet : rig.handset.packetsWithCode(CMD_SECTOR_SELECT))
        selected.push_back(packet.word12);
    // Every sector is selected so its read-back can be compared, but only the two that differ get
    // a data packet; 64 bytes fit in one packet.
    EXPECT_THAT(selected, ElementsAre(0, 64, 128));
    EXPECT_EQ(rig.handset.packetsWithCode(CMD_FLASH_DATA).size(), 2u);
    EXPECT_EQ(nor.read(0, image.size()), image);
    // There is one progress value per sector, skipped sectors included, then the closing 0.
    EXPECT_THAT(rig.window.progress(), ElementsAre(34, 68, 102, 0)) << "the skipped sector still reports";
}

TEST(DownloadBinary, SplitsDifferingSectorsIntoPacketsOfAtMost32768Bytes)
{
    struct Case {
        std::size_t sector;
        std::vector<std::size_t> packets;
    };
    // The image is 4 bytes short of one sector, so with the added bytes it fills the sector. 65536
    // bytes split as 32768 + 32768, and 32769 bytes as 32768 + 1.
    for (const Case& c : {Case{65536, {32768, 32768}}, Case{32769, {32768, 1}}}) {
        SCOPED_TRACE(c.sector);
        StepRig rig;
        rig.flash->flashMaxSectorSize = static_cast<std::uint32_t>(c.sector);
        SimpleNor nor(c.sector, kMaxPayload);
        rig.useNor(nor);
        rig.dir.write("x.bin", imageBytes(c.sector - 4, 2));
        ASSERT_TRUE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));
        std::vector<std::size_t> sizes;
        for (const SentPacket& packet : rig.handset.packetsWithCode(CMD_FLASH_DATA)) {
            sizes.push_back(packet.payload.size());
            // The word4 field of each data packet must carry that packet's payload length.
            EXPECT_EQ(packet.word4, packet.payload.size());
        }
        EXPECT_EQ(sizes, c.packets);
    }
}

TEST(DownloadBinary, RefusesFilesBeforeAnyTransfer)
{
    auto corrupt = packedImage(imageBytes(1000));
    // Flipping a byte 20 bytes into the stream keeps the header intact, so the file opens as
    // packed and fails only when its stream is read.
    corrupt[kPackedHeaderSize + 20] ^= 0xFF;
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> file;
        std::string status;
    };
    // Each case ends on its own status with no packet sent. A header aimed at NAND (0x01000002) is
    // not a downloadable binary, and an empty file, plain or packed, counts as unreadable.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "Fails to open x.bin"},
        {"NAND target", packedImage(imageBytes(100), 0x01000002), "x.bin is not a downloadable binary"},
        {"corrupt stream", corrupt, "Fails to read x.bin"},
        {"empty plain file", std::vector<std::uint8_t>{}, "Fails to read x.bin"},
        {"empty packed image", packedImage({}), "Fails to read x.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        if (c.file)
            rig.dir.write("x.bin", *c.file);
        EXPECT_FALSE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));
        EXPECT_EQ(rig.window.lastStatus(), c.status);
        EXPECT_TRUE(rig.handset.packets().empty());
    }
}

// No byte of a packed image reaches the flash before its whole stream is proven: a stream
// broken anywhere, however long the image, leaves every sector as it was.
TEST(DownloadBinary, AStreamBrokenAnywhereLeavesTheFlashAsItWas)
{
    constexpr std::size_t kSector = 4096;
    // 70 sectors of 4096 bytes give 286720 bytes, so a stream that is checked only as it goes
    // would have written many sectors before reaching a late fault.
    const std::size_t length = 70 * kSector;
    const auto image = imageBytes(length, 8);
    const auto packed = packedImage(image, 0x100);
    struct Case {
        const char* what;
        std::size_t at; // where a stream byte is flipped, from the end of the file
    };
    // Offsets count back from the file's end. An offset of 1 hits the last byte. size * 7 / 10
    // lands 30% into the file. size - header - 40 lands 40 bytes after the header.
    for (const Case c : {Case{"its check value", 1}, Case{"30 % into it", packed.size() * 7 / 10},
                         Case{"near its start", packed.size() - kPackedHeaderSize - 40}}) {
        SCOPED_TRACE(c.what);
        auto file = packed;
        file[file.size() - c.at] ^= 0xFF;
        StepRig rig;
        rig.flash->flashMaxSectorSize = kSector;
        SimpleNor nor(kSector, kSector);
        // 0xA5 covers the image's span plus one sector, so any write would be visible; the write
        // count below checks it directly.
        nor.load(0, std::vector<std::uint8_t>(length + kSector, 0xA5));
        rig.useNor(nor);
        rig.dir.write("x.bin", file);

        EXPECT_FALSE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));

        EXPECT_EQ(rig.window.lastStatus(), "Fails to read x.bin");
        // Not a single sector may be selected or written, wherever the flipped byte sits.
        EXPECT_EQ(nor.sectorsWritten(), 0u);
        EXPECT_TRUE(rig.handset.packetsWithCode(CMD_FLASH_DATA).empty());
        EXPECT_TRUE(rig.handset.packetsWithCode(CMD_SECTOR_SELECT).empty());
    }
}

// With the check's proof the job does not read the file whole again; a file changed since the
// check fails before its first sector, and one changed in place past its first block during
// the write never gets a byte of the change onto the flash.
TEST(DownloadBinary, AFileChangedSinceItsProofIsNotSent)
{
    constexpr std::size_t kSector = 4096;
    // The image is two proof blocks long, so the proof must hold two block sums.
    const std::size_t length = 2 * kProofBlockSize;
    const auto image = imageBytes(length, 8);
    const auto changed = imageBytes(length, 9);
    struct Case {
        const char* what;
        bool sameIdentity;         // the change keeps size and modification time
        std::size_t sectorsBefore; // written before the change is found
    };
    // The rewritten file fails before its first sector. For the file changed in place, the sectors
    // covering the unchanged first block go out (kProofBlockSize / kSector of them). The changed
    // second block is caught before any of its bytes are sent.
    for (const Case c : {Case{"rewritten", false, 0}, Case{"changed in place", true, kProofBlockSize / kSector}}) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        rig.flash->flashMaxSectorSize = kSector;
        SimpleNor nor(kSector, kSector);
        rig.useNor(nor);
        rig.dir.write("x.bin", image);
        const std::string path = rig.dir.str() + "/x.bin";
        auto proof = proveImage(path);
        ASSERT_TRUE(proof);
        EXPECT_EQ(proof->blockSums.size(), 2u);
        const auto modified = std::filesystem::last_write_time(path);
        if (c.sameIdentity) {
            // The second block only: the first is what the job finds unchanged.
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(kProofBlockSize));
            file.write(reinterpret_cast<const char*>(changed.data() + kProofBlockSize), kProofBlockSize);
            file.close();
            // Restoring the old modification time keeps size and time as the proof recorded them,
            // so only the block sums can reveal the change.
            std::filesystem::last_write_time(path, modified);
        } else {
            rig.dir.write("x.bin", changed);
        }
        JobOptions options;
        // With the proof handed in, the job checks the file against the proof instead of reading
        // the file whole again.
        options.provenImages = {*proof};

        EXPECT_FALSE(downloadBinary(rig.start(options), path));

        EXPECT_EQ(rig.window.lastStatus(), "Fails to read x.bin");
        EXPECT_EQ(nor.sectorsWritten(), c.sectorsBefore);
        // The sectors written before the change was found must hold the original image's bytes.
        EXPECT_EQ(nor.read(0, c.sectorsBefore * kSector),
                  std::vector<std::uint8_t>(image.begin(),
                                            image.begin() + static_cast<std::ptrdiff_t>(c.sectorsBefore * kSector)));
    }
}

// A plain file this large is made sparse: nothing is written, and nothing may be read.
void writeSparse(const std::filesystem::path& path, std::uint64_t size)
{
    // The file is created empty and then extended by resize_file, so it reaches its size without a
    // byte being written.
    std::ofstream(path, std::ios::binary).flush();
    std::filesystem::resize_file(path, size);
}

// 2^32 + 8 = 4294967304 bytes, which is 8 past what a 32-bit length can hold.
constexpr std::uint64_t kOver4GiB = (std::uint64_t{1} << 32) + 8;

// The flash size comes from the flash information; an image that cannot fit from address 0
// fails before any memory is reserved for it or anything is sent.
TEST(DownloadBinary, ImagesTheFlashCannotHoldFailBeforeAnythingIsSent)
{
    PackedHeader claimsAll;
    // The header claims the largest length 32 bits can give, over a stream of only ten bytes.
    claimsAll.unpackedLength = 0xFFFFFFFF;
    struct Case {
        const char* what;
        std::uint32_t flashSize;
        std::function<void(const TempDir&)> write;
        bool succeeds;
        FlashGeometry regions = {};
    };
    // This turns bytes into a writer, so a case can either write ordinary bytes or build the
    // sparse file itself.
    const auto file = [](std::vector<std::uint8_t> bytes) {
        return [bytes](const TempDir& dir) { dir.write("x.bin", bytes); };
    };
    // 252 bytes plus the 4 added bytes fill 256 exactly, and 253 overflows by one. With a flash
    // size of 0, regions of 4 sectors of 64 give the same 256-byte bound. With no regions either,
    // even 1000 bytes pass.
    const std::vector<Case> cases = {
        {"image and checksum fill the flash", 256, file(imageBytes(252)), true},
        {"one byte more", 256, file(imageBytes(253)), false},
        {"packed image larger than the flash", 256, file(packedImage(imageBytes(300))), false},
        {"header claiming 4 GiB", 0x02000000, file(packedImageWithStream(claimsAll, zlibStream(imageBytes(10)))),
         false},
        {"plain file over 4 GiB on the largest flash", 0xFFFFFFFF,
         [](const TempDir& dir) { writeSparse(dir.path() / "x.bin", kOver4GiB); }, false},
        // Without FLASH_ROM_SIZE the regions bound the write, and without them only the handset.
        {"no size, no regions", 0, file(imageBytes(1000)), true},
        {"no size, regions of 4 sectors", 0, file(imageBytes(252)), true, FlashGeometry({{4, 64}})},
        {"no size, one byte more than the regions", 0, file(imageBytes(253)), false, FlashGeometry({{4, 64}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        rig.flash->flashRomSize = c.flashSize;
        SimpleNor nor(64, 64);
        rig.useNor(nor);
        c.write(rig.dir);
        JobRun& job = rig.start();
        // The regions are set on the started job, since the case compares them against the size,
        // which may be 0.
        job.setFlashGeometry(c.regions);

        EXPECT_EQ(downloadBinary(job, rig.dir.str() + "/x.bin"), c.succeeds);

        if (!c.succeeds) {
            EXPECT_EQ(rig.window.lastStatus(), "Fails To download x.bin");
            // The only progress is the closing 0, because the download fails before any sector.
            EXPECT_THAT(rig.window.progress(), ElementsAre(0));
            EXPECT_TRUE(rig.handset.packets().empty());
        }
    }
}

// Faults of the handset during the sector loop fail the file instead of writing on,
// overrunning the sector buffer or looping forever.
TEST(DownloadBinary, HandsetFaultsFailTheFile)
{
    struct Case {
        const char* what;
        std::uint32_t maxSectorSize;
        std::function<std::optional<std::uint8_t>(CommandHandset&, const SentPacket&)> fault;
    };
    // The piece helper answers the sector read with 64 zero bytes but an arbitrary length word, so
    // the length can claim more, or less, than the block holds.
    const auto piece = [](std::uint32_t lengthWord) {
        return [lengthWord](CommandHandset& handset, const SentPacket& packet) -> std::optional<std::uint8_t> {
            if (packet.code != CMD_SECTOR_READ)
                return std::nullopt;
            handset.respond(std::vector<std::uint8_t>(64, 0), lengthWord);
            return STATUS_OK;
        };
    };
    // The status helper answers one command code with a fixed status and leaves every other code
    // to the NOR.
    const auto status = [](std::uint8_t code, std::uint8_t result) {
        return [code, result](CommandHandset&, const SentPacket& packet) -> std::optional<std::uint8_t> {
            if (packet.code != code)
                return std::nullopt;
            return result;
        };
    };
    // The cases cover a failing status on read, data packets answered 15 or 16 or lost, and a
    // 64-byte piece against a 63-byte or zero sector size. They also cover a length word past
    // kMaxPayload, and a length of 0 that leaves the sector empty.
    const std::vector<Case> cases = {
        {"sector read answers 1", 64, status(CMD_SECTOR_READ, 1)},
        {"data packet answers 15", 64, status(CMD_FLASH_DATA, 15)},
        {"data packet answers 16", 64, status(CMD_FLASH_DATA, 16)},
        {"data packet never arrives", 64, status(CMD_FLASH_DATA, STATUS_LINK_FAILED)},
        {"piece longer than the sector size", 63, piece(64)},
        {"sector size of 0", 0, piece(64)},
        {"piece longer than the payload area", 0x100000, piece(kMaxPayload + 1)},
        {"sector that ends empty", 64, piece(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        rig.flash->flashMaxSectorSize = c.maxSectorSize;
        SimpleNor nor(64, 64);
        rig.handset.onPacket([&](const SentPacket& packet) {
            if (auto answer = c.fault(rig.handset, packet))
                return *answer;
            return nor.answer(rig.handset, packet);
        });
        rig.dir.write("x.bin", imageBytes(100));
        EXPECT_FALSE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));
        EXPECT_EQ(rig.window.lastStatus(), "Fails To download x.bin");
        EXPECT_EQ(rig.window.progress().back(), 0);
        // No finalize command may follow a failed file.
        EXPECT_THAT(rig.handset.packetsWithCode(CMD_FINALIZE_FIRST), ElementsAre());
    }
}

// A piece may be empty as long as the sector it belongs to is not: it adds nothing.
TEST(DownloadBinary, AnEmptyPieceInsideASectorAddsNothing)
{
    StepRig rig;
    SimpleNor nor(64, 32);
    int reads = 0;
    rig.handset.onPacket([&](const SentPacket& packet) -> std::uint8_t {
        // Only the first sector read gets an empty piece with STATUS_MORE_PIECES, and later reads
        // come from the NOR. The sector still fills and the image lands unchanged.
        if (packet.code == CMD_SECTOR_READ && ++reads == 1) {
            rig.handset.respond({});
            return STATUS_MORE_PIECES;
        }
        return nor.answer(rig.handset, packet);
    });
    const auto image = imageBytes(60);
    rig.dir.write("x.bin", image);

    EXPECT_TRUE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin")) << rig.window.lastStatus();
    EXPECT_EQ(nor.read(0, 60), image);
}

TEST(DownloadBinary, RetriesASectorTheHandsetCouldNotSelectOrRead)
{
    StepRig rig;
    SimpleNor nor(64, 32);
    int selects = 0;
    int reads = 0;
    rig.handset.onPacket([&](const SentPacket& packet) -> std::uint8_t {
        // The first select is refused with 3, so the same address is selected again.
        if (packet.code == CMD_SECTOR_SELECT && ++selects == 1)
            return 3; // not selected: same address again
        // The second read answers 32 bytes of 0xAB with status 7, which restarts the sector from
        // its select; those bytes must not reach the flash.
        if (packet.code == CMD_SECTOR_READ && ++reads == 2) {
            rig.handset.respond(std::vector<std::uint8_t>(32, 0xAB));
            return 7; // read again from the start of the sector
        }
        return nor.answer(rig.handset, packet);
    });
    const auto image = imageBytes(100, 4);
    rig.dir.write("x.bin", image);
    ASSERT_TRUE(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"));
    EXPECT_EQ(nor.read(0, image.size()), image);
    std::vector<std::uint32_t> selected;
    for (const SentPacket& packet : rig.handset.packetsWithCode(CMD_SECTOR_SELECT))
        selected.push_back(packet.word12);
    // Sector 0 is selected three times: refused, then interrupted by status 7, then read through.
    // Sector 64 follows because 100 + 4 bytes take two sectors.
    EXPECT_THAT(selected, ElementsAre(0, 0, 0, 64));
}

// A sector whose select or read-back keeps failing is tried kSectorTries times in a row and
// then fails the file; fewer failures of each sector are ridden out.
TEST(DownloadBinary, GivesUpASectorAfterFiveFailedTriesInARow)
{
    struct Case {
        const char* what;
        std::uint8_t code;
        std::uint8_t status;
        bool withPiece; // whether a response block follows the failing answer
        int failuresPerSector;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"select refused", CMD_SECTOR_SELECT, 3, false, kSectorTries, false},
        {"select never reaches the handset", CMD_SECTOR_SELECT, STATUS_LINK_FAILED, false, kSectorTries, false},
        {"read answers a status of no meaning", CMD_SECTOR_READ, 7, true, kSectorTries, false},
        {"read announces a piece that never comes", CMD_SECTOR_READ, STATUS_MORE_PIECES, false, kSectorTries, false},
        {"last piece never comes", CMD_SECTOR_READ, STATUS_OK, false, kSectorTries, false},
        {"select refused four times per sector", CMD_SECTOR_SELECT, 3, false, kSectorTries - 1, true},
        {"read of no meaning four times per sector", CMD_SECTOR_READ, 7, true, kSectorTries - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        SimpleNor nor(64, 64);
        std::uint32_t selected = 0;
        // Failures are counted per selected address, so each sector gets its own count of tries.
        std::map<std::uint32_t, int> failures; // by sector address
        rig.handset.onPacket([&](const SentPacket& packet) {
            if (packet.code == CMD_SECTOR_SELECT)
                selected = packet.word12;
            if (packet.code == c.code && failures[selected] < c.failuresPerSector) {
                ++failures[selected];
                if (c.withPiece)
                    rig.handset.respond(std::vector<std::uint8_t>(64, 0));
                return c.status;
            }
            return nor.answer(rig.handset, packet);
        });
        // 100 bytes plus the 4 added bytes make 104, which spans two 64-byte sectors.
        const auto image = imageBytes(100, 3); // two sectors with its checksum
        rig.dir.write("x.bin", image);

        EXPECT_EQ(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"), c.succeeds);

        if (c.succeeds) {
            EXPECT_EQ(nor.read(0, image.size()), image);
            // Each sector takes kSectorTries - 1 failed tries and one good one, which is
            // kSectorTries selects per sector and twice that in all.
            EXPECT_EQ(rig.handset.packetsWithCode(CMD_SECTOR_SELECT).size(), 2u * kSectorTries);
        } else {
            EXPECT_EQ(rig.window.lastStatus(), "Fails To download x.bin");
            // The first sector uses all kSectorTries selects and the file fails before the second
            // sector is ever selected.
            EXPECT_EQ(rig.handset.packetsWithCode(CMD_SECTOR_SELECT).size(), std::size_t{kSectorTries});
            EXPECT_TRUE(rig.handset.packetsWithCode(CMD_FLASH_DATA).empty());
            EXPECT_TRUE(rig.handset.packetsWithCode(CMD_FINALIZE_FIRST).empty());
        }
    }
}

TEST(DownloadBinary, AnAbortIsSeenBetweenTwoTriesOfASector)
{
    StepRig rig;
    int selects = 0;
    rig.handset.onPacket([&](const SentPacket& packet) -> std::uint8_t {
        // The abort arrives during the second select, which is refused like every select. The
        // download must throw before a third try.
        if (packet.code == CMD_SECTOR_SELECT && ++selects == 2)
            rig.job->signalAbortRequest();
        return packet.code == CMD_SECTOR_SELECT ? 3 : STATUS_OK;
    });
    rig.dir.write("x.bin", imageBytes(100));
    EXPECT_THROW(downloadBinary(rig.start(), rig.dir.str() + "/x.bin"), abort_exception);
    EXPECT_EQ(selects, 2);
}

TEST(DownloadBinary, AbortBetweenSectorsUnwinds)
{
    StepRig rig;
    SimpleNor nor(64, 64);
    rig.handset.onPacket([&](const SentPacket& packet) {
        // The abort comes with the first data packet. imageBytes(200) spans several sectors, yet
        // only one select is sent, so the abort is seen before the next sector.
        if (packet.code == CMD_FLASH_DATA)
            rig.job->signalAbortRequest();
        return nor.answer(rig.handset, packet);
    });
    rig.dir.write("x.bin", imageBytes(200));
    JobOptions options;
    options.binFiles = {"x.bin"};
    EXPECT_THROW(downloadBinaries(rig.start(options)), abort_exception);
    EXPECT_EQ(rig.handset.packetsWithCode(CMD_SECTOR_SELECT).size(), 1u);
}

TEST(DownloadBinaries, StopsAtTheFirstFailingFile)
{
    StepRig rig;
    SimpleNor nor(64, 64);
    rig.useNor(nor);
    JobOptions options;
    // An empty file list succeeds without any traffic.
    EXPECT_TRUE(downloadBinaries(rig.start(options)));
    EXPECT_TRUE(rig.handset.packets().empty());

    rig.dir.write("b.bin", imageBytes(10));
    options.binFiles = {"missing.bin", "b.bin"};
    // The missing first file ends the list, so b.bin is never started and nothing is sent.
    EXPECT_FALSE(downloadBinaries(rig.start(options)));
    EXPECT_THAT(rig.window.statuses(), ElementsAre("Downloading missing.bin ...", "Fails to open missing.bin"));
    EXPECT_TRUE(rig.handset.packets().empty());
}

} // namespace
} // namespace quor::test
