/*
 * Tests the NAND steps against StepRig's command-level handset, which records every packet and
 * answers each with a status the test scripts. downloadNandImages sends CMD_NAND_INIT and then
 * streams the image, whether plain or packed, in CMD_NAND_DATA packets. readNandInfo passes the
 * handset's info text to the window. Each test writes its files into the rig's scratch folder and
 * starts a job listing them. It then checks the step's result, the commands the handset received,
 * and the progress and status reports the window recorded.
 */
#include "images/NandDownload.h"

#include "StepRig.h"
#include "images/ImageStream.h"
#include "link/Protocol.h"
#include "support/jobs/PackedImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quor::test {
namespace {

using ::testing::ElementsAre;

// Only the NAND list is set; StepRig::start fills in the working folder.
JobOptions nandList(std::vector<std::string> names)
{
    JobOptions options;
    options.nandFiles = std::move(names);
    return options;
}

TEST(DownloadNandImage, StreamsPacketsOfAtMost32508Bytes)
{
    // Cut at 32508 bytes, 100000 bytes make three full packets and a last one of 100000 - 3 *
    // 32508 = 2476 bytes. With the init packet that gives the five packets checked below.
    const auto image = imageBytes(100000, 11);
    // The packed file, with target code 0x01000002, must send the same unpacked bytes as the plain
    // one. That is why `sent` is compared with `image` in both cases.
    for (const auto& file : {image, packedImage(image, 0x01000002)}) {
        SCOPED_TRACE(file.size());
        StepRig rig;
        rig.dir.write("n.wpb", file);
        ASSERT_TRUE(downloadNandImages(rig.start(nandList({"n.wpb"}))));

        const auto packets = rig.handset.packets();
        ASSERT_EQ(packets.size(), 5u);
        EXPECT_EQ(packets[0].code, CMD_NAND_INIT);
        std::vector<std::size_t> sizes;
        std::vector<std::uint8_t> sent;
        for (std::size_t i = 1; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].code, CMD_NAND_DATA);
            // Each data packet carries its own payload length in word4.
            EXPECT_EQ(packets[i].word4, packets[i].payload.size());
            sizes.push_back(packets[i].payload.size());
            sent.insert(sent.end(), packets[i].payload.begin(), packets[i].payload.end());
        }
        EXPECT_THAT(sizes, ElementsAre(32508, 32508, 32508, 2476));
        EXPECT_EQ(sent, image);
        // Progress is the whole percent sent so far: 32508 of 100000 gives 32, 65016 gives 65,
        // 97524 gives 97, then 100. The trailing 0 follows the finished file.
        EXPECT_THAT(rig.window.progress(), ElementsAre(0, 32, 65, 97, 100, 0));
        EXPECT_THAT(rig.window.statuses(), ElementsAre("Initializing Nand Download ...", "Downloading n.wpb ...",
                                                       "n.wpb is downloaded succesfully"));
    }
}

TEST(DownloadNandImage, Failures)
{
    // Flipping a byte 30 bytes past the header spoils the packed stream, so reading the file must
    // fail.
    auto corrupt = packedImage(imageBytes(1000));
    corrupt[kPackedHeaderSize + 30] ^= 0xFF;
    PackedHeader claimsAll;
    // The header claims 0xFFFFFFFF unpacked bytes, but the stream it is packed with holds only
    // 100.
    claimsAll.unpackedLength = 0xFFFFFFFF;
    claimsAll.targetCode = 0x01000002;
    // A long image broken at its very end: proven before the NAND is initialised, whatever
    // its target code.
    auto brokenAtTheEnd = packedImage(imageBytes(600000), 0x01000002);
    brokenAtTheEnd.back() ^= 0xFF;
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> file;
        std::string lastStatus;
        // The commands the handset must have received, in order; empty means the step failed
        // before sending anything.
        std::vector<std::uint8_t> codes;
        std::uint8_t initStatus = STATUS_OK;
        std::uint8_t dataStatus = STATUS_OK;
        std::uint64_t sparseSize = 0; // a plain file of this size instead of `file`
    };
    // "init refused" answers CMD_NAND_INIT with status 3. In "packet refused", 40000 bytes would
    // need two data packets, but the first one is refused, so no second is sent.
    const std::vector<Case> cases = {
        // Neither is loaded: the first has no 32-bit length, the second's stream could never
        // make what its header claims.
        {"plain file over 4 GiB",
         std::nullopt,
         "Fails to read n.wpb",
         {},
         STATUS_OK,
         STATUS_OK,
         (std::uint64_t{1} << 32) + 8},
        {"header claims 4 GiB",
         packedImageWithStream(claimsAll, zlibStream(imageBytes(100))),
         "Fails to read n.wpb",
         {}},
        {"missing", std::nullopt, "Fails to open n.wpb", {}},
        {"empty image", std::vector<std::uint8_t>{}, "Fails to read n.wpb", {}},
        {"corrupt stream", corrupt, "Fails to read n.wpb", {}},
        {"stream broken at its end", brokenAtTheEnd, "Fails to read n.wpb", {}},
        {"init refused", imageBytes(10), "Fails to init Nand Device", {CMD_NAND_INIT}, 3},
        {"packet refused",
         imageBytes(40000),
         "Fails to write on Nand Device",
         {CMD_NAND_INIT, CMD_NAND_DATA},
         STATUS_OK,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        // The init command gets the case's initStatus and every other command its dataStatus.
        rig.handset.onPacket(
            [&](const SentPacket& packet) { return packet.code == CMD_NAND_INIT ? c.initStatus : c.dataStatus; });
        if (c.file)
            rig.dir.write("n.wpb", *c.file);
        // The empty file is resized to 4 GiB + 8 bytes without writing its contents, so the test
        // needs no real data of that size.
        if (c.sparseSize) {
            std::ofstream(rig.dir.path() / "n.wpb").flush();
            std::filesystem::resize_file(rig.dir.path() / "n.wpb", c.sparseSize);
        }
        // never.wpb is never written. Because the last status must still name n.wpb, the step has
        // to stop at the first failing file rather than go on to the next.
        EXPECT_FALSE(downloadNandImages(rig.start(nandList({"n.wpb", "never.wpb"}))));
        EXPECT_EQ(rig.window.lastStatus(), c.lastStatus);
        EXPECT_EQ(rig.handset.codes(), c.codes);
        // Apart from the open failure, every case must leave the progress at 0.
        if (c.lastStatus != "Fails to open n.wpb") {
            EXPECT_EQ(rig.window.progress().back(), 0);
        }
    }
}

TEST(DownloadNandImage, AbortBetweenPacketsUnwinds)
{
    StepRig rig;
    // The abort is asked for while the handset answers the first data packet. 70000 bytes would
    // need three packets, yet only init and one data packet arrive, so the step throws before
    // sending the next.
    rig.handset.onPacket([&](const SentPacket& packet) {
        if (packet.code == CMD_NAND_DATA)
            rig.job->signalAbortRequest();
        return STATUS_OK;
    });
    rig.dir.write("n.wpb", imageBytes(70000));
    EXPECT_THROW(downloadNandImages(rig.start(nandList({"n.wpb"}))), abort_exception);
    EXPECT_THAT(rig.handset.codes(), ElementsAre(CMD_NAND_INIT, CMD_NAND_DATA));
}

TEST(ReadNandInfo, HandsTheTextToTheWindow)
{
    StepRig rig;
    // The reply holds "NAND", a zero byte, then 'x'. The window must get only the text before the
    // zero.
    rig.handset.onPacket([&](const SentPacket& packet) {
        if (packet.code == CMD_NAND_INFO)
            rig.handset.respond(std::vector<std::uint8_t>{'N', 'A', 'N', 'D', 0, 'x'});
        return STATUS_OK;
    });
    ASSERT_TRUE(readNandInfo(rig.start(nandList({"n.wpb"}))));
    EXPECT_THAT(rig.window.infoTexts(REPORT_NAND_INFO), ElementsAre("NAND"));

    // Once the window reports that it no longer exists, the step fails.
    rig.window.setExists(false);
    EXPECT_FALSE(readNandInfo(rig.start(nandList({"n.wpb"}))));
}

TEST(ReadNandInfo, Failures)
{
    StepRig rig;
    // Status 4 refuses every packet, including CMD_NAND_INFO.
    rig.handset.onPacket([](const SentPacket&) { return std::uint8_t{4}; });
    EXPECT_FALSE(readNandInfo(rig.start(nandList({"n.wpb"}))));
    EXPECT_EQ(rig.window.lastStatus(), "Fails to get Nand Device Info");

    // Accepted, but no response: as loud as a refusal, or the job would end on the previous
    // file's success text.
    rig.handset.onPacket([](const SentPacket&) { return STATUS_OK; });
    EXPECT_FALSE(readNandInfo(rig.start(nandList({"n.wpb"}))));
    // Both runs report into the same window, and each must leave exactly one status: the failure
    // text.
    EXPECT_EQ(rig.window.statuses(), (std::vector<std::string>(2, "Fails to get Nand Device Info")));
}

// With no NAND files, both steps succeed without sending a packet or reporting anything.
TEST(NandSteps, AnEmptyListSendsNothing)
{
    StepRig rig;
    JobRun& job = rig.start();
    EXPECT_TRUE(readNandInfo(job));
    EXPECT_TRUE(downloadNandImages(job));
    EXPECT_TRUE(rig.handset.packets().empty());
    EXPECT_TRUE(rig.window.messages().empty());
}

} // namespace
} // namespace quor::test
