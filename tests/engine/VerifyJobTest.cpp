// The verify pass in whole jobs against the simulated handset: after the downloads, and as a
// job of its own that reads the flash back and writes nothing.

#include "FullJob.h"
#include "engine/DownloadJob.h"
#include "link/Protocol.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::uint32_t kCustomArea = 0x01000000; // the simulated handset's default
// Where the folder's sys.fdi is written; its verdicts name this sector.
constexpr std::uint32_t kSysFdi = 0x01600000;

// Sectors and reason default to empty, so a verdict built for a plain result still compares on all
// four fields.
FileVerdict verdict(const std::string& file, VerifyResult result, std::vector<std::uint32_t> sectors = {},
                    std::string reason = {})
{
    return FileVerdict{file, result, std::move(sectors), std::move(reason)};
}

// The folder's EEPROM parameters and NAND image get these NoReadBack verdicts in every run here.
// They are not counted among the flash files in totals such as 3 of 3.
const FileVerdict kParametersNotRead =
    verdict("batt.e2p", VerifyResult::NoReadBack, {}, "EEPROM parameters cannot be read back from the handset");
const FileVerdict kNandNotRead =
    verdict("nand.wpb", VerifyResult::NoReadBack, {}, "NAND images cannot be read back from the handset");

struct VerifyRig {
    FullJobFolder folder;
    // sawNoViolation checks this model after each run.
    std::shared_ptr<HandsetModel> handset = makeStrictHandset();
    std::shared_ptr<SimulatorBus> bus = std::make_shared<SimulatorBus>(handset);
    // The folder's download options, erasing by areas; tests change them before running.
    JobOptions options = folder.options(EraseKind::Areas);

    JobOutcome run(RecordingWindow& window) { return runWith(window, options); }
    // The same files, compared only.
    JobOutcome verifyOnly(RecordingWindow& window)
    {
        // A copy, so rig.options still downloads in later runs.
        JobOptions comparing = options;
        comparing.download = false;
        comparing.verify = true;
        return runWith(window, comparing);
    }

private:
    JobOutcome runWith(RecordingWindow& window, const JobOptions& run)
    {
        // Each run builds a new DownloadJob over the same bus and the window's flash values; debug
        // text is dropped.
        DownloadJob job(bus, window.flashValues());
        job.setDebugSink([](std::string_view) {});
        return runToEnd(job, &window, run);
    }
};

TEST(VerifyJob, AfterTheDownloadsEveryFlashFileIsVerified)
{
    VerifyRig rig;
    rig.options.verify = true;
    RecordingWindow window;
    ASSERT_EQ(rig.run(window), JobOutcome::Completed) << window.lastStatus();

    // Verdicts come in writing order: parameters, binary, customization file, FDI image, NAND
    // image.
    EXPECT_THAT(window.verdicts(), ElementsAre(kParametersNotRead, verdict("flash.wpb", VerifyResult::Verified),
                                               verdict("a.cus", VerifyResult::Verified),
                                               verdict("sys.fdi", VerifyResult::Verified), kNandNotRead));
    const auto statuses = window.statuses();
    // The last download text comes before the first verify status, so verification starts only
    // after every download.
    const auto nandDone = std::find(statuses.begin(), statuses.end(), FullJobFolder::kLastText);
    EXPECT_LT(nandDone, std::find(statuses.begin(), statuses.end(), "Verifying flash.wpb ..."));
    EXPECT_EQ(window.lastStatus(), "Flash files are verified successfully");
    EXPECT_THAT(rig.folder.leftovers(), IsEmpty()) << "the converted customization file is gone again";
    EXPECT_TRUE(sawNoViolation(*rig.handset));
}

TEST(VerifyJob, AloneItReadsBackWritesNothingAndNamesEachDifferingSector)
{
    VerifyRig rig;
    {
        // A first full run fills the flash; its window is dropped so that only the verify run's
        // messages are checked.
        RecordingWindow window;
        ASSERT_EQ(rig.run(window), JobOutcome::Completed) << window.lastStatus();
    }
    // One byte changed in each file's flash: in the binary's second sector, in the converted
    // customization records and in the FDI image's first sector.
    const std::vector<std::uint8_t> changed = {0x5A};
    // The byte at 0x9000 is reported by the start of its sector, 0x8000. The changes at offsets 20
    // and 100 are reported as kCustomArea and kSysFdi, the starts of their sectors.
    ASSERT_TRUE(rig.handset->loadFlash(0x9000, changed));
    ASSERT_TRUE(rig.handset->loadFlash(kCustomArea + 20, changed));
    ASSERT_TRUE(rig.handset->loadFlash(kSysFdi + 100, changed));
    // The snapshot is taken after these edits, so any later change could only come from the verify
    // run.
    const HandsetState before = stateOf(*rig.handset);
    // Whatever the options ask besides, a verify job neither uploads nor erases.
    rig.options.eraseWholeFlash = 1;

    RecordingWindow window;
    // Differing files fail the job, but it still gives every verdict.
    EXPECT_EQ(rig.verifyOnly(window), JobOutcome::Failed);

    EXPECT_THAT(window.verdicts(),
                ElementsAre(kParametersNotRead, verdict("flash.wpb", VerifyResult::Differs, {0x8000}),
                            verdict("a.cus", VerifyResult::Differs, {kCustomArea}),
                            verdict("sys.fdi", VerifyResult::Differs, {kSysFdi}), kNandNotRead));
    // Only the three flash files count in the total.
    EXPECT_EQ(window.lastStatus(), "Verify fails on 3 of 3 files");
    EXPECT_THAT(window.statuses(), testing::Contains("flash.wpb differs from the flash in sector 0x00008000"));
    const HandsetState after = stateOf(*rig.handset);
    EXPECT_TRUE(after.flash == before.flash) << "verify changed the flash";
    EXPECT_EQ(after.parameters, before.parameters);
    const HandsetCounters counters = rig.handset->counters();
    // No write, erase or flash-read command reaches the handset, and the area information is asked
    // for exactly once.
    for (const std::uint8_t code : {CMD_FLASH_DATA, CMD_ERASE_ALL, CMD_ERASE_AREA, CMD_FLASH_READ, CMD_PARAM_DATA,
                                    CMD_NAND_DATA, CMD_IMAGE_LENGTH})
        EXPECT_EQ(counters.command(code), 0u) << "command " << int(code);
    EXPECT_EQ(counters.command(CMD_AREA_INFO), 1u);
    EXPECT_THAT(rig.folder.leftovers(), IsEmpty());
    EXPECT_TRUE(sawNoViolation(*rig.handset));
}

// Files of one job may write over each other (every binary starts at address 0, an FDI image
// can start where the customization area does): the flash is compared with the files laid
// over each other in sending order, and a file is judged only where it was written last.
TEST(VerifyJob, FilesThatOverlapAreComparedWhereTheyWereWrittenLast)
{
    const FileVerdict kVerifiedLong = verdict("long.bin", VerifyResult::Verified);
    const FileVerdict kVerifiedShort = verdict("short.bin", VerifyResult::Verified);
    // Builds the verdict of a file that later files wrote over in full, naming those files in
    // overwrittenBy.
    const auto overwritten = [](const std::string& file, std::vector<std::string> by) {
        FileVerdict v = verdict(file, VerifyResult::Overwritten);
        v.overwrittenBy = std::move(by);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<std::string> binFiles;
        std::vector<std::string> cusFiles;
        std::vector<FileVerdict> verdicts;
        std::string overwrittenText;
    };
    // Short over long leaves long.bin's tail, so both are verified; long over short covers
    // short.bin whole; cus.fdi covers the records of a.cus.
    const std::vector<Case> cases = {
        {"a short binary over the start of a long one",
         {"long.bin", "short.bin"},
         {},
         {kVerifiedLong, kVerifiedShort},
         ""},
        {"a long binary over all of a short one",
         {"short.bin", "long.bin"},
         {},
         {overwritten("short.bin", {"long.bin"}), kVerifiedLong},
         "short.bin is overwritten by long.bin"},
        {"an FDI image over the customization area",
         {},
         {"a.cus", "cus.fdi"},
         {overwritten("a.cus", {"cus.fdi"}), verdict("cus.fdi", VerifyResult::Verified)},
         "a.cus is overwritten by cus.fdi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VerifyRig rig;
        // Sizes of 100000 and 1000 bytes let the long binary, which starts at address 0 like the
        // short one, cover all of it; cus.fdi is 5000 bytes.
        rig.folder.folder().write("long.bin", imageBytes(100000, 6));
        rig.folder.folder().write("short.bin", imageBytes(1000, 7));
        rig.folder.folder().write("cus.fdi", imageBytes(5000, 9));
        rig.options.binFiles = c.binFiles;
        rig.options.cusFiles = c.cusFiles;
        // Parameters and NAND files are cleared, so the verdicts hold only the files of the case.
        rig.options.e2pFiles.clear();
        rig.options.nandFiles.clear();
        rig.options.verify = true;
        RecordingWindow window;

        ASSERT_EQ(rig.run(window), JobOutcome::Completed) << window.lastStatus();

        EXPECT_THAT(window.verdicts(), testing::ElementsAreArray(c.verdicts));
        if (!c.overwrittenText.empty()) {
            EXPECT_THAT(window.statuses(), testing::Contains(c.overwrittenText));
        }
        EXPECT_EQ(window.lastStatus(), "Flash files are verified successfully");
        EXPECT_TRUE(sawNoViolation(*rig.handset));

        // Compared alone, with nothing downloaded in that job, the same overlap rule gives the
        // same verdicts.
        RecordingWindow alone;
        EXPECT_EQ(rig.verifyOnly(alone), JobOutcome::Completed) << alone.lastStatus();
        EXPECT_THAT(alone.verdicts(), testing::ElementsAreArray(c.verdicts));
    }
}

TEST(VerifyJob, AFileThatCannotBeComparedFailsItsOwnVerdictAndTheOthersGoOn)
{
    struct Case {
        const char* name;
        std::function<void(VerifyRig&)> spoil;
        FileVerdict binary; // the verdict of flash.wpb
    };
    // Each spoiling touches only the binary, and is applied after a clean download.
    const std::vector<Case> cases = {
        {"gone from the folder",
         [](VerifyRig& rig) { std::filesystem::remove(rig.folder.folder().path() / "flash.wpb"); },
         verdict("flash.wpb", VerifyResult::Failed, {}, "Fails to open flash.wpb")},
        {"not a flash binary", [](VerifyRig& rig) { rig.options.binFiles = {"nand.wpb"}; },
         verdict("nand.wpb", VerifyResult::Failed, {}, "nand.wpb is not a downloadable binary")},
        // The handset fails every read-back of the first sector it is asked for.
        {"read back refused",
         [](VerifyRig& rig) {
             HandsetFaults faults;
             faults.commandStatus = {CommandFault{CMD_SECTOR_READ, STATUS_LINK_FAILED, 1, 0}};
             rig.handset->setFaults(faults);
         },
         verdict("flash.wpb", VerifyResult::Failed, {}, "Fails to verify flash.wpb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerifyRig rig;
        {
            RecordingWindow window;
            ASSERT_EQ(rig.run(window), JobOutcome::Completed) << window.lastStatus();
        }
        // Spoiled after the download, so only the verify run meets the broken file or the failing
        // read.
        c.spoil(rig);
        RecordingWindow window;
        EXPECT_EQ(rig.verifyOnly(window), JobOutcome::Failed);
        const std::vector<FileVerdict> verdicts = window.verdicts();
        // All five verdicts still arrive: one file that cannot be compared does not stop the
        // others.
        ASSERT_EQ(verdicts.size(), 5u);
        // Index 1 is the binary, after the parameters verdict.
        EXPECT_EQ(verdicts[1], c.binary);
        EXPECT_EQ(verdicts[2], verdict("a.cus", VerifyResult::Verified));
        EXPECT_EQ(verdicts[3], verdict("sys.fdi", VerifyResult::Verified));
        // Each failure reason is also posted as a status.
        EXPECT_THAT(window.statuses(), testing::Contains(c.binary.reason));
        EXPECT_EQ(window.lastStatus(), "Verify fails on 1 of 3 files");
    }
}

} // namespace
} // namespace quor::test
