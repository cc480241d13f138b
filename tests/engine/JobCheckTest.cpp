// The check a job can run before the handset is touched: every problem at once, with the file
// and the reason, and the plan of what the job sends.

#include "engine/JobCheck.h"

#include "FullJob.h"
#include "engine/DownloadJob.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// The same files, compared with the flash instead of written.
JobOptions verifyOnly(JobOptions options)
{
    options.download = false;
    options.verify = true;
    return options;
}

// One line per planned file, with the optional parts added only when set, so a plan can be
// compared as a list of strings.
std::string describe(const PlannedFile& file)
{
    std::string text = std::string(plannedKindName(file.kind)) + " " + file.name + " " + std::to_string(file.dataSize);
    if (file.packed)
        text += " packed";
    if (file.address)
        text += " at " + std::to_string(*file.address);
    if (!file.area.empty())
        text += " in " + file.area;
    if (file.parameters)
        text += " with " + std::to_string(*file.parameters);
    return text;
}

TEST(JobCheck, AGoodJobPassesAndItsPlanFollowsTheSendingOrder)
{
    FullJobFolder folder;
    // checkJob works from the options and the files alone, with no handset or bus.
    const JobCheck check = checkJob(folder.options(EraseKind::Areas));
    EXPECT_THAT(check.problems, IsEmpty());
    std::vector<std::string> plan;
    for (const PlannedFile& file : check.plan)
        plan.push_back(describe(file));
    // The parameter is one packet of 9 bytes; the customization record of 3 bytes becomes the
    // 8-byte head and a 16-byte record header before it.
    EXPECT_THAT(plan, ElementsAre("bootstrap bootrom_c.bin 100", "downloader quor_downloader.bin 300",
                                  "EEPROM parameters batt.e2p 9 in EEPROM with 1",
                                  "flash binary flash.wpb 150000 packed at 0", "customization a.cus 27 in CUSTOM",
                                  "FDI image sys.fdi 5000 at 23068672", "NAND image nand.wpb 40000 packed in NAND"));
    // The plan keeps the full path in the working folder and the target code read from the packed
    // header.
    EXPECT_EQ(check.plan[3].path, (folder.folder().path() / "flash.wpb").string());
    EXPECT_EQ(check.plan[3].targetCode, 0x100u);
}

// The verify pass compares what the downloads sent: the check reads those files for the
// downloads, once, and follows the plan the job runs.
TEST(JobCheck, AVerifyAfterTheDownloadsReadsNoFileTwice)
{
    FullJobFolder folder;
    JobOptions options = folder.options(EraseKind::Areas);
    // The plan of the downloads alone, taken before verify is turned on.
    const JobCheck downloads = checkJob(options);
    options.verify = true;

    const JobCheck verified = checkJob(options);

    EXPECT_THAT(verified.problems, IsEmpty());
    std::vector<std::string> once, twice;
    for (const PlannedFile& file : downloads.plan)
        once.push_back(describe(file));
    for (const PlannedFile& file : verified.plan)
        twice.push_back(describe(file));
    // Equal plans mean that verify adds no PlannedFile entries of its own.
    EXPECT_EQ(twice, once);
    // The check's steps are the ones planJob gives, with Verify last.
    EXPECT_EQ(verified.steps.steps, planJob(options).steps);
    EXPECT_EQ(verified.steps.steps.back().step, JobStep::Verify);
}

TEST(JobCheck, EveryProblemIsFoundAtOnceWithItsFileAndReason)
{
    FullJobFolder folder;
    const BootFolder& dir = folder.folder();
    JobOptions options = folder.options(EraseKind::Areas);
    // 100000 bytes inflate to more than one piece, so the bad headers below are caught past the
    // first piece.
    const auto data = imageBytes(100000, 7); // more than one piece of inflated data
    const auto stream = zlibStream(data);
    PackedHeader header;
    header.targetCode = 0x100;

    dir.removeDownloader();
    // 0x10000 bytes is 65536, one byte more than a bootstrap can have.
    dir.writeBootstrap(std::vector<std::uint8_t>(0x10000, 1));
    options.uploadDirectory = (dir.path() / "absent").string();
    dir.write("bad.e2p", std::string("WBattLev2\n256\n"));
    options.e2pFiles = {"batt.e2p", "bad.e2p"};

    fs::create_directory(dir.path() / "images");
    dir.write("empty.bin", std::string());
    dir.write("cut.wpb", packedImage(data, 0x100));
    // Cutting 10 bytes from the end leaves a zlib stream that never finishes.
    fs::resize_file(dir.path() / "cut.wpb", fs::file_size(dir.path() / "cut.wpb") - 10);
    // The same stream under two headers: one claims more bytes than it inflates to, one claims
    // fewer.
    header.unpackedLength = 200000;
    dir.write("short.wpb", packedImageWithStream(header, stream));
    header.unpackedLength = 500;
    dir.write("long.wpb", packedImageWithStream(header, stream));
    // nand.wpb is refused here for its target code, while flash.wpb, last on the list, passes.
    options.binFiles = {"gone.bin", "images", "empty.bin", "cut.wpb", "short.wpb", "long.wpb", "nand.wpb", "flash.wpb"};

    dir.write("notes.txt", std::string("some notes"));
    dir.write("SYS.FDI", imageBytes(100, 8)); // the customization step takes it: no ".fdi" in that case
    // The FRED record's length byte claims far more than the 3 bytes that follow it.
    dir.write("broken.cus", std::string("WCUSCUSTFRED\x64\0\0\0abc", 19));
    dir.write("old_cus.fdi", std::string());
    // The list is checked twice, first as customization files and then as FDI images. That is why
    // notes.txt appears twice in the expected problems, and why x.fdi fails on its name alone.
    options.cusFiles = {"notes.txt", "SYS.FDI", "broken.cus", "a.cus", "x.fdi", "old_cus.fdi"};
    options.nandFiles = {"flash.wpb", "nand.wpb"};

    const std::string at = dir.str() + "/";
    const std::string notCustomization =
        "is no customization file: it starts with neither \"WCUS\" and \"CUST\" or \"JAVA\", nor \"FRED\"";
    const std::vector<JobProblem> all = {
        {at + "bootrom_c.bin", "is longer than the 65535 bytes a bootstrap can have"},
        {at + "quor_downloader.bin", "no such file in the boot files folder " + dir.str()},
        {at + "absent/upload.bin", "upload file cannot be created: its folder " + at + "absent does not exist"},
        {at + "bad.e2p", "While parsing " + at + "bad.e2p, at line 2, u8 value overflow"},
        {at + "gone.bin", "no such file"},
        {at + "images", "is a folder, not a file"},
        {at + "empty.bin", "is empty"},
        {at + "cut.wpb", "its packed data is damaged or cut short"},
        {at + "short.wpb", "its header gives 200000 bytes, its packed data inflates to 100000"},
        {at + "long.wpb", "its header gives 500 bytes, its packed data inflates to more"},
        {at + "nand.wpb", "its target code 0x01000002 (Nand flash) is not for the flash binary list"},
        {at + "notes.txt", notCustomization},
        {at + "SYS.FDI", notCustomization + " (the customization step passes over FDI images only when \".fdi\" "
                                            "stands in their name in lower case)"},
        {at + "broken.cus",
         "its records do not parse: one is not a \"FRED\" record or claims more bytes than follow it"},
        {at + "notes.txt", "is no FDI image name: the name must hold cus.fdi, sys.fdi or mmi.fdi"},
        {at + "x.fdi", "is no FDI image name: the name must hold cus.fdi, sys.fdi or mmi.fdi"},
        {at + "old_cus.fdi", "is empty"},
    };
    // ElementsAreArray needs every problem once and in this order, the order in which the job's
    // steps would meet them.
    EXPECT_THAT(checkJob(options).problems, ElementsAreArray(all));

    // A verify job reads neither the parameters nor the NAND images, and uploads nothing.
    std::vector<JobProblem> compared;
    // Drops the problems of the steps that a verify-only job leaves out.
    for (const JobProblem& problem : all)
        if (problem.file != at + "absent/upload.bin" && problem.file != at + "bad.e2p" &&
            problem.reason.find("NAND") == std::string::npos)
            compared.push_back(problem);
    EXPECT_THAT(checkJob(verifyOnly(options)).problems, ElementsAreArray(compared));
}

// Files whose flash addresses are known before the handset is asked are listed where they
// overlap: not a problem, but what verify will expect.
TEST(JobCheck, OverlapsBetweenFilesAreNotedWithTheFileWrittenLast)
{
    BootFolder folder;
    folder.write("long.bin", imageBytes(100000, 6));
    folder.write("short.wpb", packedImage(imageBytes(1000, 7), 0x100));
    folder.write("sys.fdi", imageBytes(5000, 5));
    folder.write("mmi.fdi", imageBytes(100, 5));
    JobOptions options;
    options.workingDir = folder.str();
    options.binFiles = {"long.bin", "short.wpb"};
    options.cusFiles = {"sys.fdi", "mmi.fdi"};
    // short.wpb on the NAND list adds no second overlap, since only flash addresses are compared.
    options.nandFiles = {"short.wpb"};

    const JobCheck check = checkJob(options);

    // An overlap is only noted; it does not make the check fail.
    EXPECT_TRUE(check.passed());
    // The overlap runs from 0 to 1003, the end that the text below gives in hex as 0x000003EB.
    ASSERT_THAT(check.overlaps, ElementsAre(FileOverlap{"long.bin", "short.wpb", 0, 1003}));
    EXPECT_EQ(overlapText(check.overlaps.front()),
              "long.bin overlaps short.wpb from 0x00000000 to 0x000003EB; short.wpb is written last");
}

// The check refuses only what the job would certainly fail on: each refusal, and the same file
// through the job without the check (against the strict handset), failing with the step's own
// text. Nothing the job would flash correctly is refused.
TEST(JobCheck, EveryRefusalIsAFailureTheJobWouldMeet)
{
    // Flipping every bit of the middle byte damages the zlib stream inside a file that still has a
    // valid header.
    const auto damaged = [] {
        auto file = packedImage(imageBytes(100000, 3), 0x100);
        file[file.size() / 2] ^= 0xFF;
        return file;
    };
    // A header claiming 2000 bytes over a stream of 1000.
    PackedHeader shortHeader;
    shortHeader.unpackedLength = 2000;
    shortHeader.targetCode = 0x100;
    struct Case {
        const char* what;
        std::function<void(BootFolder&, JobOptions&)> set;
        std::string reason; // the check's, in part
        std::string jobText;
    };
    using S = JobOptions;
    // Each helper returns a setter that writes the file and makes it the only entry of its list.
    const auto bin = [](const std::string& name, std::vector<std::uint8_t> bytes) {
        return [name, bytes](BootFolder& f, S& s) {
            f.write(name, bytes);
            s.binFiles = {name};
        };
    };
    const auto cus = [](const std::string& name, std::string bytes) {
        return [name, bytes](BootFolder& f, S& s) {
            // An empty string writes no file, so the case is a missing file.
            if (!bytes.empty())
                f.write(name, bytes);
            s.cusFiles = {name};
        };
    };
    const auto nand = [](const std::string& name, std::vector<std::uint8_t> bytes) {
        return [name, bytes](BootFolder& f, S& s) {
            f.write(name, bytes);
            s.nandFiles = {name};
        };
    };
    // Each case gives the check's reason (a substring) and the job's exact last status text.
    const std::vector<Case> cases = {
        {"bootstrap missing",
         [](BootFolder& f, S& s) {
             f.removeBootstrap();
             // A valid binary, so the job has work and reaches the boot steps.
             s.binFiles = {"ok.bin"};
         },
         "no such file", "Bootstrap open fails"},
        {"bootstrap empty",
         [](BootFolder& f, S& s) {
             f.writeBootstrap({});
             s.binFiles = {"ok.bin"};
         },
         "is empty", "Bootstrap open fails"},
        {"bootstrap too long",
         [](BootFolder& f, S& s) {
             f.writeBootstrap(imageBytes(65536));
             s.binFiles = {"ok.bin"};
         },
         "bytes a bootstrap can have", "Bootstrap Send fails"},
        {"downloader missing",
         [](BootFolder& f, S& s) {
             f.removeDownloader();
             s.binFiles = {"ok.bin"};
         },
         "no such file", "Downloader open fails"},
        {"downloader empty",
         [](BootFolder& f, S& s) {
             f.writeDownloader({});
             s.binFiles = {"ok.bin"};
         },
         "is empty", "Downloader open fails"},
        {"upload folder missing",
         [](BootFolder& f, S& s) {
             s.uploadEnabled = true;
             s.uploadDirectory = f.str() + "/absent";
             s.uploadFileName = "up.bin";
             // An upload of 64 bytes into a folder that does not exist.
             s.uploadSize = 64;
         },
         "does not exist", "Fails to open up.bin"},
        {"parameter file missing", [](BootFolder&, S& s) { s.e2pFiles = {"gone.e2p"}; }, "no such file",
         "File not found"},
        {"parameter file that does not compile",
         [](BootFolder& f, S& s) {
             // Its job text is left empty: the job's message is instead matched against the first
             // 30 characters of the check's reason.
             f.write("bad.e2p", std::string("WBattLev2\n7000\n"));
             s.e2pFiles = {"bad.e2p"};
         },
         "While parsing", ""},
        {"binary missing", [](BootFolder&, S& s) { s.binFiles = {"gone.bin"}; }, "no such file",
         "Fails to open gone.bin"},
        {"binary empty", bin("empty.bin", {}), "is empty", "Fails to read empty.bin"},
        {"binary stream damaged", bin("broken.wpb", damaged()), "packed data", "Fails to read broken.wpb"},
        {"binary stream shorter than its header",
         bin("short.wpb", packedImageWithStream(shortHeader, zlibStream(imageBytes(1000)))), "inflates to 1000",
         "Fails to read short.wpb"},
        {"binary for NAND", bin("nand.wpb", packedImage(imageBytes(1000), 0x01000002)), "not for the flash binary list",
         "nand.wpb is not a downloadable binary"},
        {"customization file missing", cus("gone.cus", ""), "no such file", "Fails to open gone.cus"},
        {"not a customization file", cus("notes.cus", "some notes"), "is no customization file",
         "Can't handle this type of file[notes.cus]"},
        {"customization records that do not parse", cus("broken.cus", std::string("WCUSCUSTFRED\x64\0\0\0abc", 19)),
         "do not parse", "Can't go further because the convert process fails"},
        {"FDI image name without an address", cus("x.fdi", "1234"), "no FDI image name", "Invalid FDI file name"},
        {"FDI image missing", cus("gone_sys.fdi", ""), "no such file", "Fails to open FDI image file"},
        {"FDI image empty",
         [](BootFolder& f, S& s) {
             f.write("sys.fdi", std::string());
             s.cusFiles = {"sys.fdi"};
         },
         "is empty", "Fails to open FDI image file"},
        {"NAND image missing", [](BootFolder&, S& s) { s.nandFiles = {"gone.wpb"}; }, "no such file",
         "Fails to open gone.wpb"},
        {"NAND image empty", nand("empty.wpb", {}), "is empty", "Fails to read empty.wpb"},
        {"NAND image damaged", nand("broken.wpb", damaged()), "packed data", "Fails to read broken.wpb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootFolder folder;
        folder.write("ok.bin", imageBytes(100));
        JobOptions options;
        options.workingDir = folder.str();
        // Each case starts from a new folder that holds ok.bin and the boot files.
        c.set(folder, options);

        const JobCheck check = checkJob(options);
        // Exactly one problem, so each case shows one refusal and nothing else.
        ASSERT_EQ(check.problems.size(), 1u);
        EXPECT_THAT(check.problems.front().reason, ::testing::HasSubstr(c.reason));

        auto handset = makeStrictHandset();
        RecordingWindow window;
        DownloadJob job(std::make_shared<SimulatorBus>(handset), window.flashValues());
        job.setDebugSink([](std::string_view) {});
        // The same options run without the check against the strict handset, which must fail on
        // its own.
        EXPECT_EQ(runToEnd(job, &window, options), JobOutcome::Failed);
        if (!c.jobText.empty())
            EXPECT_EQ(window.lastStatus(), c.jobText);
        else // a parameter file's failure names the file and the line
            EXPECT_THAT(window.lastStatus(), ::testing::HasSubstr(check.problems.front().reason.substr(0, 30)));
        // The failure comes from the file, not from a request the strict handset rejects.
        EXPECT_TRUE(sawNoViolation(*handset));
    }
}

// A NAND image is downloaded whatever target code its header holds, so the check takes every
// one.
TEST(JobCheck, NandImagesAreNotJudgedByTheirTargetCode)
{
    // Codes for flash, NAND and neither, all accepted on the NAND list.
    for (const std::uint32_t code : {0u, 0x100u, 0x01000002u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(code);
        BootFolder folder;
        folder.write("n.wpb", packedImage(imageBytes(1000), code));
        JobOptions options;
        options.workingDir = folder.str();
        options.nandFiles = {"n.wpb"};
        EXPECT_THAT(checkJob(options).problems, IsEmpty());
    }
}

} // namespace
} // namespace quor::test
