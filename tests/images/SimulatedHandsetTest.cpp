// The transfer steps against the simulated handset, which checks every frame and programs its
// flash with NOR rules: what the steps leave in the handset, not just what they send.

#include "support/jobs/SimulatedHandset.h"

#include "images/BinaryDownload.h"
#include "images/CustomizationDownload.h"
#include "images/FdiDownload.h"
#include "images/FlashUpload.h"
#include "images/FlashVerify.h"
#include "images/NandDownload.h"
#include "job/JobRun.h"
#include "link/Protocol.h"
#include "sim/SimulatorBus.h"
#include "support/TempDir.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/RecordingWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quor::test {
namespace {

using ::testing::ElementsAre;

// 4 sectors of 32 KiB, then 128 KiB ones.
constexpr std::uint32_t kSmallSector = 0x8000;
constexpr std::uint32_t kLargeSector = 0x20000;

// Runs each step against the simulated handset behind a SimulatorBus. The destructor checks that
// the handset recorded no violations over the whole test.
struct SimRig {
    ~SimRig() { expectNoViolations(*handset); }

    TempDir dir;
    std::shared_ptr<HandsetModel> handset = makeStrictHandset();
    std::shared_ptr<SimulatorBus> bus = std::make_shared<SimulatorBus>(handset);
    RecordingWindow window;
    std::unique_ptr<JobRun> job;

    // A fresh session with the handset booted, as the steps find it in a job.
    JobRun& session(JobOptions options = {})
    {
        // A new session closes the previous job's link before the next JobRun opens its own.
        if (job)
            job->link().closeLink();
        options.workingDir = dir.str();
        // The flash values as the flash information step leaves them for this handset.
        window.flashValues()->flashRomSize = handset->config().flashSize();
        // The job and the window share one FlashValues object, so the flash size set just above is
        // the one the steps see.
        job = std::make_unique<JobRun>(std::move(options), bus, window.flashValues(), &window);
        EXPECT_TRUE(job->link().openLink());
        // The 600-byte bootstrap goes as a packet and the 0x9000-byte downloader as an image, each
        // followed by the fast timing's pause. This brings the handset to the state the steps
        // expect at the start of a job.
        const std::vector<std::uint8_t> bootstrap(600, 0x42);
        const std::vector<std::uint8_t> downloader(0x9000, 0x24);
        EXPECT_EQ(job->link().sendPacket(bootstrap), STATUS_OK);
        std::this_thread::sleep_for(fastTiming().bootstrapPause);
        EXPECT_EQ(job->link().sendImage(downloader), STATUS_OK);
        std::this_thread::sleep_for(fastTiming().downloaderPause);
        return *job;
    }

    // A session whose job lists only the given flash binary.
    JobRun& binarySession(const std::string& name)
    {
        JobOptions options;
        options.binFiles = {name};
        return session(options);
    }
};

// The transfer as the handset must hold it: the image, its checksum word, 0xFF to the end
// of the last sector.
std::vector<std::uint8_t> expectedFlash(const std::vector<std::uint8_t>& image, std::size_t flashLength)
{
    // The transfer is image.size() + 4 bytes long. The checksum is the XOR of the image's whole
    // little-endian 32-bit words, and it is written at the last whole-word offset, covering any
    // trailing bytes. Example: for a 10-byte image, at = 8, the word fills bytes 8 to 11, and
    // bytes 12 and 13 are 0xFF. Everything past the transfer, up to flashLength, stays 0xFF.
    std::vector<std::uint8_t> transfer(flashLength, 0xFF);
    std::copy(image.begin(), image.end(), transfer.begin());
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i + 4 <= image.size(); i += 4)
        checksum ^= static_cast<std::uint32_t>(image[i]) | image[i + 1] << 8 | image[i + 2] << 16 |
                    static_cast<std::uint32_t>(image[i + 3]) << 24;
    const std::size_t at = image.size() / 4 * 4;
    for (int b = 0; b < 4; ++b)
        transfer[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(checksum >> (8 * b));
    for (std::size_t i = at + 4; i < image.size() + 4; ++i)
        transfer[i] = 0xFF;
    return transfer;
}

TEST(SimulatedHandset, BinaryLandsOnceAndOnlyChangedSectorsAreReprogrammed)
{
    SimRig rig;
    // 4 small sectors and 2 large ones, the last one partly; L mod 4 = 2.
    const std::size_t length = 4 * kSmallSector + kLargeSector + 1000 + 2;
    auto image = imageBytes(length, 21);
    const std::size_t covered = 4 * kSmallSector + 2 * kLargeSector;
    // The stale zeros reach one large sector past `covered`. That lets the check below show the
    // step left the next sector alone.
    rig.handset->loadFlash(0, std::vector<std::uint8_t>(covered + kLargeSector, 0x00)); // stale content
    rig.dir.write("fw.bin", packedImage(image));

    ASSERT_TRUE(downloadBinaries(rig.binarySession("fw.bin")));
    EXPECT_EQ(rig.handset->flash(0, covered), expectedFlash(image, covered));
    EXPECT_EQ(rig.handset->flash(covered, 16), std::vector<std::uint8_t>(16, 0x00)) << "past the image";
    // Six sectors are rewritten, and the handset saw one image of exactly `length` bytes.
    EXPECT_EQ(rig.handset->counters().sectorsProgrammed, 6u);
    EXPECT_THAT(rig.handset->counters().imageLengths, ElementsAre(length));
    EXPECT_EQ(rig.handset->counters().refusals, 0u);
    EXPECT_EQ(rig.window.lastStatus(), "fw.bin is downloaded successfully");

    // The handset already holds this image, so the second download must program no sector and send
    // no flash data.
    ASSERT_TRUE(downloadBinaries(rig.binarySession("fw.bin")));
    EXPECT_EQ(rig.handset->counters().sectorsProgrammed, 0u);
    EXPECT_EQ(rig.handset->counters().command(CMD_FLASH_DATA), 0u);

    // In the last sector, which also holds the checksum word that the change alters.
    image[4 * kSmallSector + kLargeSector + 123] ^= 0x01;
    rig.dir.write("fw.bin", packedImage(image));
    ASSERT_TRUE(downloadBinaries(rig.binarySession("fw.bin")));
    EXPECT_EQ(rig.handset->counters().sectorsProgrammed, 1u);
    EXPECT_EQ(rig.handset->flash(0, covered), expectedFlash(image, covered));
}

TEST(SimulatedHandset, CustomizationFdiNandAndUploadReachTheHandset)
{
    SimRig rig;
    rig.dir.write("a.cus", std::string("WCUSJAVAFRED\x03\0\0\0abc", 19));
    const auto fdi = imageBytes(70000, 22);
    rig.dir.write("Sys.fdi", fdi);
    const auto nand = imageBytes(80000, 23);
    rig.dir.write("n.wpb", packedImage(nand, 0x01000002));
    JobOptions options;
    options.cusFiles = {"a.cus", "Sys.fdi"};
    options.nandFiles = {"n.wpb"};
    options.uploadDirectory = rig.dir.str();
    options.uploadFileName = "up.bin";
    // The upload starts 5 bytes before 0x01600000, where the FDI image lands, and takes 70010 = 5
    // + 70000 + 5 bytes. The file must therefore be 0xFF, the FDI image, then 0xFF again.
    options.uploadStartAddress = 0x01600000 - 5;
    options.uploadSize = 70010;
    JobRun& job = rig.session(options);

    // The steps run in job order on one session, and each must succeed.
    ASSERT_TRUE(downloadCustomizationFiles(job)) << rig.window.lastStatus();
    ASSERT_TRUE(downloadFdiImages(job));
    ASSERT_TRUE(readNandInfo(job));
    ASSERT_TRUE(downloadNandImages(job));
    ASSERT_TRUE(uploadFlash(job));
    EXPECT_EQ(rig.handset->counters().refusals, 0u);

    const std::uint32_t javaStart = rig.handset->config().area(6).start;
    const auto java = rig.handset->flash(javaStart, 27);
    // After the first four bytes of area 6, 23 bytes are checked: the address javaStart + 4 as a
    // little-endian word, the value 19 (the customization file's size), a word of 0xFF, the record
    // length 3, the word 0xFFFFFFF0, then the record's bytes "abc".
    EXPECT_EQ(std::vector(java.begin() + 4, java.end()),
              (std::vector<std::uint8_t>{static_cast<std::uint8_t>(javaStart + 4),
                                         static_cast<std::uint8_t>((javaStart + 4) >> 8),
                                         static_cast<std::uint8_t>((javaStart + 4) >> 16),
                                         static_cast<std::uint8_t>((javaStart + 4) >> 24),
                                         19,
                                         0,
                                         0,
                                         0,
                                         0xFF,
                                         0xFF,
                                         0xFF,
                                         0xFF,
                                         3,
                                         0,
                                         0,
                                         0,
                                         0xF0,
                                         0xFF,
                                         0xFF,
                                         0xFF,
                                         'a',
                                         'b',
                                         'c'}));
    EXPECT_EQ(rig.handset->flash(0x01600000, fdi.size()), fdi);
    // The handset keeps the unpacked NAND image, and readNandInfo reported exactly one info text.
    EXPECT_THAT(rig.handset->nandImages(), ElementsAre(nand));
    EXPECT_EQ(rig.window.infoTexts(REPORT_NAND_INFO).size(), 1u);

    std::vector<std::uint8_t> uploaded(5, 0xFF);
    uploaded.insert(uploaded.end(), fdi.begin(), fdi.end());
    uploaded.resize(70010, 0xFF);
    EXPECT_EQ(readFileBytes(rig.dir.path() / "up.bin"), uploaded);
}

TEST(SimulatedHandset, VerifyComparesWhatTheWriteWroteChecksumAndPaddingIncluded)
{
    SimRig rig;
    // Two small sectors and a bit; L mod 4 = 1, so the checksum word overlaps the image's end.
    const std::size_t length = 2 * kSmallSector + 5001;
    rig.dir.write("fw.bin", imageBytes(length, 24));
    ASSERT_TRUE(downloadBinaries(rig.binarySession("fw.bin")));
    // Each call clears the observer, opens a fresh session and runs only verifyFlash. It then
    // checks that no CMD_FLASH_DATA was sent, because verifying must only read.
    const auto verifyAlone = [&] {
        rig.window.setObserver({});
        JobRun& job = rig.binarySession("fw.bin");
        const bool matches = verifyFlash(job);
        EXPECT_EQ(rig.handset->counters().command(CMD_FLASH_DATA), 0u) << "verify wrote";
        return matches;
    };
    ASSERT_TRUE(verifyAlone());
    EXPECT_EQ(rig.window.verdicts().back(), (FileVerdict{"fw.bin", VerifyResult::Verified}));

    const std::uint32_t lastSector = 2 * kSmallSector;
    const std::vector<std::uint8_t> cleared = {0x00};
    // Both offsets lie in the third sector, which starts at 65536: 70536 is the checksum word and
    // 70641 is padding after the transfer. A change to either must be reported as that sector
    // differing. The byte is put back afterwards so the next offset starts from a matching flash.
    for (const std::size_t at : {length - length % 4, length + 4 + 100}) { // checksum word, padding
        SCOPED_TRACE(at);
        const auto original = rig.handset->flash(at, 1);
        ASSERT_TRUE(rig.handset->loadFlash(at, cleared));
        EXPECT_FALSE(verifyAlone());
        EXPECT_EQ(rig.window.verdicts().back(), (FileVerdict{"fw.bin", VerifyResult::Differs, {lastSector}}));
        ASSERT_TRUE(rig.handset->loadFlash(at, original));
    }
}

TEST(SimulatedHandset, AnAbortWhileACustomizationFileIsComparedLeavesNoConvertedFile)
{
    SimRig rig;
    rig.dir.write("a.cus", std::string("WCUSCUSTFRED\x03\0\0\0abc", 19));
    JobOptions options;
    options.cusFiles = {"a.cus"};
    JobRun& job = rig.session(options);
    ASSERT_TRUE(downloadCustomizationFiles(job));
    // Asked for when the compare begins: the converted file exists by the first sector.
    rig.window.setObserver([&job](const RecordedMessage& m) {
        if (m.kind == REPORT_STATUS && m.text == "Verifying a.cus ...")
            job.signalAbortRequest();
    });
    // The abort makes verifyFlash throw. Afterwards the folder must hold only the source file, so
    // the converted file made for the compare has been removed while unwinding.
    EXPECT_THROW(verifyFlash(job), abort_exception);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path()))
        files.push_back(entry.path().filename().string());
    EXPECT_THAT(files, ElementsAre("a.cus"));
}

} // namespace
} // namespace quor::test
