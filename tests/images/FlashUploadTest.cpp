/*
 * Drives uploadFlash against a scripted handset from StepRig whose flash content is a fixed
 * function of the address, so each uploaded file can be compared byte for byte with flashRange.
 * The tests cover reads in 32768-byte chunks, the whole-flash option, short or refused answers,
 * file errors and an abort. They check the packets sent, progress values, status lines, warnings,
 * and which of NAME and NAME.partial is left on disk.
 */
#include "images/FlashUpload.h"

#include "StepRig.h"
#include "link/Protocol.h"
#include "support/jobs/PackedImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quor::test {
namespace {

using ::testing::ElementsAre;

// Flash content of a handset: byte at address a is (a * 7 + a / 251) & 0xFF.
std::uint8_t flashByte(std::uint64_t address)
{
    // The cast keeps the low eight bits: address 251 gives 1757 + 1 = 1758, so byte 222.
    return static_cast<std::uint8_t>(address * 7 + address / 251);
}

std::vector<std::uint8_t> flashRange(std::uint64_t address, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = flashByte(address + i);
    return bytes;
}

struct UploadRig : StepRig {
    // Command 10 answers its range; `shortAt` (1-based) answers 32000 bytes instead.
    int reads = 0;
    // 0 never matches, since reads is already 1 after the first increment.
    int shortAt = 0;

    UploadRig()
    {
        handset.onPacket([this](const SentPacket& packet) {
            if (packet.code == CMD_FLASH_READ) {
                // word12 carries a read's address and word16 its count, as the expected packet
                // pairs below show.
                const std::size_t count = ++reads == shortAt ? 32000 : packet.word16;
                handset.respond(flashRange(packet.word12, count));
            }
            // Every packet, flash read or not, is answered with STATUS_OK unless a test installs
            // its own handler.
            return STATUS_OK;
        });
    }

    // Options for an upload of size bytes from start into Upload.bin in the rig's directory;
    // uploadWhole is off, so start and size are used.
    JobOptions range(std::uint32_t start, std::uint32_t size) const
    {
        JobOptions options;
        options.uploadEnabled = 1;
        options.uploadWhole = 0;
        options.uploadDirectory = dir.str();
        options.uploadFileName = "Upload.bin";
        options.uploadStartAddress = start;
        options.uploadSize = size;
        return options;
    }

    std::vector<std::uint8_t> uploaded() const { return readFileBytes(dir.path() / "Upload.bin"); }
    std::vector<std::uint8_t> partial() const { return readFileBytes(dir.path() / "Upload.bin.partial"); }
    bool uploadExists() const { return std::filesystem::exists(dir.path() / "Upload.bin"); }
};

TEST(UploadFlash, ReadsTheRangeInChunksOf32768)
{
    UploadRig rig;
    // The stale 100000-byte file must end up exactly 65537 bytes long.
    rig.dir.write("Upload.bin", std::string(100000, 'x')); // truncated, not overwritten in place
    // Size 0x10001 is 65537 bytes: two full chunks at 0x10000 and 0x18000 and one byte at 0x20000.
    ASSERT_TRUE(uploadFlash(rig.start(rig.range(0x00010000, 0x00010001))));

    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    for (const SentPacket& packet : rig.handset.packets())
        reads.emplace_back(packet.word12, packet.word16);
    EXPECT_THAT(
        reads, ElementsAre(std::pair{0x00010000u, 32768u}, std::pair{0x00018000u, 32768u}, std::pair{0x00020000u, 1u}));
    EXPECT_EQ(rig.uploaded(), flashRange(0x00010000, 65537));
    // Progress is the bytes read times 100 over 65537, rounded down, so 32768 gives 49 and 65536
    // gives 99. It then reaches 100 and drops back to 0.
    EXPECT_THAT(rig.window.progress(), ElementsAre(0, 49, 99, 100, 0));
    EXPECT_THAT(rig.window.statuses(), ElementsAre("Uploading flash ...", "flash data is uploaded successfully"));
}

TEST(UploadFlash, WholeFlashUsesTheFlashSize)
{
    UploadRig rig;
    rig.flash->flashRomSize = 0x18000;
    JobOptions options = rig.range(0x5000, 1);
    options.uploadWhole = 1;
    // uploadWhole ignores the start 0x5000 and size 1 and reads flashRomSize bytes from address 0.
    ASSERT_TRUE(uploadFlash(rig.start(options)));
    EXPECT_EQ(rig.uploaded(), flashRange(0, 0x18000));

    // A flash size of zero still succeeds, with an empty file.
    rig.flash->flashRomSize = 0;
    ASSERT_TRUE(uploadFlash(rig.start(options)));
    EXPECT_TRUE(rig.uploaded().empty());
}

// A cut-short upload under the name asked for would pass for the flash's content: the chunks
// read before the failure are set aside as NAME.partial, and the warning says why and where.
TEST(UploadFlash, AShortAnswerSetsTheEarlierChunksAside)
{
    UploadRig rig;
    // The second read, at 0x8000, is the short one; the two remaining chunks of 0x20000 are never
    // asked for.
    rig.shortAt = 2;
    EXPECT_FALSE(uploadFlash(rig.start(rig.range(0, 0x20000))));
    EXPECT_FALSE(rig.uploadExists());
    EXPECT_EQ(rig.partial(), flashRange(0, 32768));
    EXPECT_EQ(rig.window.lastStatus(), "Fails to upload");
    EXPECT_EQ(rig.window.progress().back(), 0);
    EXPECT_EQ(rig.handset.packets().size(), 2u);
    const std::string path = (rig.dir.path() / "Upload.bin").string();
    EXPECT_THAT(rig.job->warnings(),
                ElementsAre("Upload into " + path + " failed: the handset returned 32000 of the 32768 bytes at " +
                            "0x00008000; the 32768 bytes read are kept in " + path + ".partial"));
}

TEST(UploadFlash, AFirstReadRefusedLeavesNoFile)
{
    UploadRig rig;
    // Every packet is refused, so not one byte is read.
    rig.handset.onPacket([](const SentPacket&) -> std::uint8_t { return STATUS_LINK_FAILED; });
    // 0x2000 is 8192 bytes, a single chunk, at the address the warning names.
    EXPECT_FALSE(uploadFlash(rig.start(rig.range(0x01FFF000, 0x2000))));
    EXPECT_FALSE(rig.uploadExists());
    // With nothing read there is nothing to set aside, so there is no partial file either.
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "Upload.bin.partial"));
    ASSERT_EQ(rig.job->warnings().size(), 1u);
    EXPECT_THAT(rig.job->warnings().front(),
                ::testing::HasSubstr("the handset did not accept the read of the 8192 bytes at 0x01FFF000"));
}

TEST(UploadFlash, FileFailures)
{
    UploadRig rig;
    JobOptions options = rig.range(0, 0x10000);
    options.uploadDirectory = rig.dir.str() + "/no/such/folder";
    EXPECT_FALSE(uploadFlash(rig.start(options)));
    EXPECT_EQ(rig.window.lastStatus(), "Fails to open Upload.bin");
    // The file is opened before the first read, so a missing folder stops the job with no packet
    // sent.
    EXPECT_TRUE(rig.handset.packets().empty());

    // A device that takes no byte: the upload may never claim success.
    options.uploadDirectory = "/dev";
    // /dev/full opens, but each write to it fails for lack of space, which must fail the upload
    // with that reason in the warning.
    options.uploadFileName = "full";
    EXPECT_FALSE(uploadFlash(rig.start(options)));
    EXPECT_EQ(rig.window.lastStatus(), "Fails to upload");
    EXPECT_THAT(rig.job->warnings(), ElementsAre("Upload into /dev/full failed: No space left on device"));
    EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "a device is never removed";
}

TEST(UploadFlash, AbortSetsWhatWasReadAside)
{
    UploadRig rig;
    rig.handset.onPacket([&](const SentPacket& packet) {
        rig.handset.respond(flashRange(packet.word12, packet.word16));
        if (++rig.reads == 2)
            rig.job->signalAbortRequest();
        return STATUS_OK;
    });
    EXPECT_THROW(uploadFlash(rig.start(rig.range(0, 0x20000))), abort_exception);
    EXPECT_FALSE(rig.uploadExists());
    // Both answered chunks, 65536 bytes, are in the partial file.
    EXPECT_EQ(rig.partial(), flashRange(0, 65536));
}

} // namespace
} // namespace quor::test
