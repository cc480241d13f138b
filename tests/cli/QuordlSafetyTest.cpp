// quordl check, verify and flash --verify end to end against the simulated handset of the
// sample workspace, and the last line of a job that ends aborted.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"
#include "base/HexNumber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Opens a temporary stream in binary mode with truncation, so the file holds exactly `bytes`
// whether or not it existed; the stream closes at the end of the statement, before any later read
// of the file.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// `command` is taken by value, so the caller's vector is left as it was and the calls can be
// nested, as in withArguments(withArguments(base, workdir), files).
std::vector<std::string> withArguments(std::vector<std::string> command, const std::vector<std::string>& more)
{
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

// Collects the records of one kind from a run made with --json. Every stdout line must parse as
// one JSON object; a line that does not is reported as a test failure with the parser's message
// and is then skipped rather than ending the loop.
std::vector<JsonObject> records(const ProgramRun& run, const std::string& kind)
{
    std::vector<JsonObject> found;
    for (const std::string& line : run.outLines()) {
        std::string problem;
        const auto object = parseJsonLine(line, problem);
        EXPECT_TRUE(object) << line << ": " << problem;
        // The kind is read as a string with std::get, so a record whose "kind" is not a string
        // throws std::bad_variant_access, and a record with no "kind" throws from at().
        if (object && std::get<std::string>(object->at("kind")) == kind)
            found.push_back(*object);
    }
    return found;
}

// Gives -1 for an absent key, which is why the plan rows below read "-1" for a file with no
// address or no parameter count.
std::int64_t numberOf(const JsonObject& object, const std::string& key)
{
    const auto at = object.find(key);
    // std::get throws std::bad_variant_access if the key holds something other than an integer.
    return at == object.end() ? -1 : std::get<std::int64_t>(at->second);
}

// Verify records as "file: result", with the sectors of a differing file.
std::vector<std::string> verdicts(const ProgramRun& run)
{
    std::vector<std::string> lines;
    for (const JsonObject& record : records(run, "verify")) {
        // Each verify record becomes one line. A file that differs also carries its sector
        // addresses in decimal, so the sector at 0x00040000 shows as "differs 262144".
        std::string line = textOf(record, "file") + ": " + textOf(record, "result");
        if (const auto sectors = record.find("sectors"); sectors != record.end())
            for (const std::int64_t address : std::get<std::vector<std::int64_t>>(sectors->second))
                line += " " + std::to_string(address);
        lines.push_back(line);
    }
    return lines;
}

// The check runs while the handset boots; its refusal ends the job before the first step that
// would change the handset.
TEST(QuordlCheck, AProblemEndsTheJobBeforeTheHandsetIsChanged)
{
    const SampleRig rig;
    // A first, unchecked flash gives the handset known contents; the snapshots of flash.bin and
    // eeprom.txt taken next are what the refused job must leave byte for byte.
    ASSERT_EQ(runProgram(rig.flash({"--e2p", "params.e2p"}), rig.workspace()).exitStatus, 0);
    const auto flash = readFileBytes(rig.state() / "flash.bin");
    const std::string eeprom = readFileText(rig.state() / "eeprom.txt");

    // The content starts with none of the customization signatures the check accepts, so it is a
    // second, independent problem alongside the missing nosuch.wpb, while params.e2p stays valid.
    writeFile(rig.workspace() / "notes.cus", "not customization content");
    const ProgramRun run =
        runProgram(rig.flash({"--erase-whole", "--e2p", "params.e2p", "--bin", "nosuch.wpb", "--cus", "notes.cus"}),
                   rig.workspace());
    // Exit status 2 is the check's refusal, set apart from 1, the status of a job that failed on
    // the handset.
    EXPECT_EQ(run.exitStatus, 2);
    // The bootstrap download still happens, because the check runs while the handset boots rather
    // than before it.
    EXPECT_THAT(run.out, HasSubstr("Downloading Bootstrap..."));
    const std::string ws = rig.workspace().string();
    // Both problems are reported in the order the files were given, each with its full path under
    // the workspace, before the one line counting them.
    EXPECT_EQ(run.err, "quordl: " + ws + "/nosuch.wpb: no such file\n" + "quordl: " + ws +
                           "/notes.cus: is no customization file: it starts with neither \"WCUS\" and \"CUST\" or "
                           "\"JAVA\", nor \"FRED\"\n"
                           "quordl: the check found 2 problems; the handset was not touched\n");
    const std::string session = readFileText(rig.state() / "session.json");
    // Every counter in the session stays at zero, so neither the erase nor any programming or
    // parameter step ran.
    for (const char* untouched : {"\"sectorsErased\": 0,", "\"sectorsProgrammed\": 0,", "\"parametersStored\": 0,"})
        EXPECT_THAT(session, HasSubstr(untouched));
    EXPECT_THAT(session, Not(HasSubstr("\"18\":"))) << "not even flash management";
    EXPECT_EQ(readFileBytes(rig.state() / "flash.bin"), flash);
    EXPECT_EQ(readFileText(rig.state() / "eeprom.txt"), eeprom);

    // Without the check the job runs, and fails where the file is needed, after the erase.
    const ProgramRun unchecked =
        runProgram(rig.flash({"--erase-whole", "--bin", "nosuch.wpb", "--no-check", "-q"}), rig.workspace());
    // With --no-check the same missing file is only met when its step runs, so the job ends with 1
    // and, under -q, prints just the failure.
    EXPECT_EQ(unchecked.exitStatus, 1);
    EXPECT_EQ(unchecked.out, "Fails to open nosuch.wpb\n");
}

TEST(QuordlCheck, PlansEveryFileInSendingOrder)
{
    const SampleRig rig;
    // The check needs no handset, so no --simulate is given; the same arguments serve both the
    // JSON run and the plain one below.
    const auto check = withArguments({quordlPath(), "check"}, kAllSampleFiles);
    const ProgramRun json = runProgram(withArguments(check, {"--json"}), rig.workspace());
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(json.err, "");
    std::vector<std::string> planned;
    for (const JsonObject& file : records(json, "plan"))
        planned.push_back(textOf(file, "file") + " " + textOf(file, "fileKind") + " " +
                          std::to_string(numberOf(file, "dataSize")) + " " + std::to_string(numberOf(file, "address")) +
                          " " + textOf(file, "area") + " " + std::to_string(numberOf(file, "parameters")));
    // Sizes are read from the workspace copy at run time, so the expected rows follow whatever the
    // sample files hold.
    const auto size = [&](const char* name) {
        return std::to_string(std::filesystem::file_size(rig.workspace() / name));
    };
    // The customization file's three records grow by 8 bytes each in conversion; the packed
    // firmware inflates to the raw one.
    const std::string converted = std::to_string(std::filesystem::file_size(rig.workspace() / "custom.cus") + 3 * 8);
    // The boot files come first even though they were not named, then the files in the job's
    // order; the packed firmware's data size is the raw firmware's, and the FDI image goes to
    // address 16777216 (0x01000000).
    EXPECT_THAT(planned, ElementsAre("bootrom_c.bin bootstrap " + size("bootrom_c.bin") + " -1 (none) -1",
                                     "quor_downloader.bin downloader " + size("quor_downloader.bin") + " -1 (none) -1",
                                     ::testing::StartsWith("params.e2p parameters "),
                                     "firmware.wpb flash-binary " + size("firmware.bin") + " 0 (none) -1",
                                     "firmware.bin flash-binary " + size("firmware.bin") + " 0 (none) -1",
                                     "custom.cus customization " + converted + " -1 CUSTOM -1",
                                     "cus.fdi fdi-image " + size("cus.fdi") + " 16777216 (none) -1",
                                     ::testing::StartsWith("content.wpb nand-image ")));
    // The third plan record is params.e2p; it has to carry a parameter count of 7.
    EXPECT_EQ(numberOf(records(json, "plan")[2], "parameters"), 7);

    const ProgramRun plain = runProgram(check, rig.workspace());
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    std::vector<std::string> lines = plain.outLines();
    // The steps of the job follow the check (see CheckPrintsTheStepsOfTheJob).
    const auto steps = std::find(lines.begin(), lines.end(), "Steps of the job:");
    ASSERT_NE(steps, lines.end());
    // Erasing from one line before the heading also drops the blank line that separates the check
    // from the steps, leaving the table header, eight file rows, the overlap note and the verdict:
    // 11 lines.
    lines.erase(steps - 1, lines.end());
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_THAT(lines[0], ::testing::MatchesRegex("# +kind +size +sent +where +file"));
    // Row 4 is firmware.wpb: its packed size, of any number of digits, is followed by the size it
    // is sent at, the raw firmware's.
    EXPECT_THAT(lines[4], ::testing::MatchesRegex("4 +flash binary, packed \\(tarn2\\) +[0-9]+ +" +
                                                  size("firmware.bin") + " +flash 0x00000000 +firmware.wpb"));
    // Both firmware files start at address 0: the raw one, written last, is what stays.
    EXPECT_EQ(lines[9], "firmware.wpb overlaps firmware.bin from 0x00000000 to " +
                            formatHex32(static_cast<std::uint32_t>(
                                std::filesystem::file_size(rig.workspace() / "firmware.bin") + 3)) +
                            "; firmware.bin is written last");
    // Overlapping files are only noted; they do not count as a problem, so the verdict stays
    // clean.
    EXPECT_EQ(lines.back(), "No problem found");
}

// After the check come the steps the job would take, each with what it works on; a step with
// nothing to do is not among them.
TEST(QuordlCheck, PrintsTheStepsOfTheJob)
{
    const SampleRig rig;
    const ProgramRun json =
        runProgram(withArguments(withArguments({quordlPath(), "check"}, kAllSampleFiles), {"--json"}), rig.workspace());
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    std::vector<std::string> steps;
    // Each step record becomes "order step files..."; a step without a "files" key, such as
    // flash-information, gives only its order and name.
    for (const JsonObject& step : records(json, "step")) {
        std::string line = std::to_string(numberOf(step, "order")) + " " + textOf(step, "step");
        if (const auto files = step.find("files"); files != step.end())
            for (const std::string& file : std::get<std::vector<std::string>>(files->second))
                line += " " + file;
        steps.push_back(line);
    }
    EXPECT_THAT(steps, ElementsAre("1 boot bootrom_c.bin quor_downloader.bin", "2 flash-information",
                                   "3 flash-management", "4 parameters params.e2p",
                                   "5 flash-binaries firmware.wpb firmware.bin", "6 customization-files custom.cus",
                                   "7 fdi-images cus.fdi", "8 nand-information", "9 nand-images content.wpb"));

    // Upload start and size are read as hexadecimal: "1000" and "200" are printed as 0x00001000
    // and 0x00000200.
    const ProgramRun plain =
        runProgram({quordlPath(), "check", "--bin", "firmware.bin", "--erase-objects", "--erase-customization",
                    "--upload-file", "up.bin", "--upload-start", "1000", "--upload-size", "200", "--verify"},
                   rig.workspace());
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const std::vector<std::string> lines = plain.outLines();
    const auto heading = std::find(lines.begin(), lines.end(), "Steps of the job:");
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(*(heading - 1), "");
    // The upload sits after flash information and before flash management, the erase after flash
    // management, and verify last; with no parameters, customization, FDI or NAND files, those
    // steps are left out and the numbering closes up.
    EXPECT_THAT(
        std::vector<std::string>(heading + 1, lines.end()),
        ElementsAre(
            "1  boot                             bootrom_c.bin, quor_downloader.bin", "2  flash information",
            "3  upload                           0x00000200 bytes from 0x00001000 into " +
                (rig.workspace() / "up.bin").string(),
            "4  flash management initialisation", "5  erase                            OBJECTS and CUSTOM areas",
            "6  flash binaries                   firmware.bin", "7  verify                           firmware.bin"));
    // A whole erase gives five steps: boot, flash information, flash management, erase and flash
    // binaries, so the erase record is at index 3.
    const ProgramRun whole =
        runProgram({quordlPath(), "check", "--bin", "firmware.bin", "--erase-whole", "--json"}, rig.workspace());
    const std::vector<JsonObject> erase = records(whole, "step");
    ASSERT_EQ(erase.size(), 5u);
    EXPECT_EQ(textOf(erase[3], "step"), "erase");
    // A whole erase is flagged with "whole" and carries no list of areas.
    EXPECT_TRUE(std::get<bool>(erase[3].at("whole")));
    EXPECT_EQ(erase[3].count("areas"), 0u);
}

TEST(QuordlVerify, EveryFileMatchesAfterAFlashAndAChangedByteNamesItsSector)
{
    const SampleRig rig;
    // Verify is run on the same state folder the flash wrote, so every file it can read back
    // should match.
    ASSERT_EQ(runProgram(rig.flash(kAllSampleFiles), rig.workspace()).exitStatus, 0);
    const auto verify = withArguments({quordlPath(), "verify", "--simulate", rig.state().string()}, kAllSampleFiles);

    const ProgramRun matching = runProgram(withArguments(verify, {"--json"}), rig.workspace());
    EXPECT_EQ(matching.exitStatus, 0) << matching.err;
    // EEPROM parameters and NAND images cannot be read back, and the packed firmware lies under
    // the raw one at address 0; neither counts as a failure, so the exit status stays 0.
    EXPECT_THAT(verdicts(matching),
                ElementsAre("params.e2p: no-read-back", "firmware.wpb: overwritten", "firmware.bin: verified",
                            "custom.cus: verified", "cus.fdi: verified", "content.wpb: no-read-back"));
    // It compared every sector and wrote nothing.
    const std::string session = readFileText(rig.state() / "session.json");
    EXPECT_THAT(session, HasSubstr("\"sectorsProgrammed\": 0,"));
    EXPECT_THAT(session, HasSubstr("\"sectorsErased\": 0,"));
    EXPECT_THAT(session, HasSubstr("\"parametersStored\": 0,"));
    EXPECT_THAT(session, HasSubstr("\"nandImages\": 0,"));

    // One bit of the firmware changed on the handset: the firmware written last names its sector
    // (0x00040000: four sectors of 32 KiB, then 128 KiB ones); the packed one, written over by
    // the raw one, is not compared.
    auto flash = readFileBytes(rig.state() / "flash.bin");
    // 0x50123 lies past the four 32 KiB sectors, which end at 0x20000, and inside the 128 KiB
    // sector that runs from 0x40000 to 0x60000.
    flash.at(0x50123) ^= 0x01;
    writeFile(rig.state() / "flash.bin", std::string(flash.begin(), flash.end()));
    const ProgramRun differing = runProgram(withArguments(verify, {"--json"}), rig.workspace());
    EXPECT_EQ(differing.exitStatus, 1);
    EXPECT_THAT(verdicts(differing),
                ElementsAre("params.e2p: no-read-back", "firmware.wpb: overwritten", "firmware.bin: differs 262144",
                            "custom.cus: verified", "cus.fdi: verified", "content.wpb: no-read-back"));
    // The flash still holds the flipped bit, so verify wrote nothing back to repair it.
    EXPECT_EQ(readFileBytes(rig.state() / "flash.bin"), flash) << "verify writes nothing";

    // Only firmware.bin is named here, so the totals count one file, and the sector is printed in
    // hex in the text form.
    const ProgramRun plain = runProgram(
        {quordlPath(), "verify", "--simulate", rig.state().string(), "--bin", "firmware.bin"}, rig.workspace());
    EXPECT_EQ(plain.exitStatus, 1);
    const std::vector<std::string> lines = plain.outLines();
    EXPECT_THAT(lines, ::testing::Contains("firmware.bin differs from the flash in sector 0x00040000"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Verify fails on 1 of 1 files");
}

// A script names its files where they are: an absolute name is used as it is, in the check, the
// job and the verify alike (the check's proofs must still be found by the job), while a
// relative one still comes from the working folder.
TEST(QuordlFlash, AbsoluteNamesAreUsedAsTheyAreAndOthersComeFromTheWorkingFolder)
{
    const SampleRig rig;
    const TempDir elsewhere;
    // Every word not starting with '-' is a file name, so each file gets an absolute path into the
    // workspace while the options stay as they are.
    std::vector<std::string> absolute = kAllSampleFiles;
    for (std::string& word : absolute)
        if (word.front() != '-')
            word = (rig.workspace() / word).string();
    // The working folder is set to an empty scratch folder, so a relative name there cannot be
    // found.
    const std::vector<std::string> workdir = {"--workdir", elsewhere.str()};

    const ProgramRun flashed =
        runProgram(rig.flash(withArguments(withArguments(workdir, absolute), {"--verify"})), rig.workspace());
    ASSERT_EQ(flashed.exitStatus, 0) << flashed.out << flashed.err;
    // The job found the same files the check looked at, so it reports no change since the check.
    EXPECT_THAT(flashed.err, Not(HasSubstr("changed since the check")));
    ASSERT_FALSE(flashed.outLines().empty());
    EXPECT_EQ(flashed.outLines().back(), "Flash files are verified successfully");

    const ProgramRun verified = runProgram(
        withArguments(withArguments({quordlPath(), "verify", "--simulate", rig.state().string()}, workdir), absolute),
        rig.workspace());
    EXPECT_EQ(verified.exitStatus, 0) << verified.err;

    // A relative name is joined to --workdir rather than to the current folder, which is why the
    // check reports the file under `elsewhere`.
    const ProgramRun relative = runProgram(
        withArguments(withArguments({quordlPath(), "check"}, workdir), {"--bin", "firmware.bin"}), rig.workspace());
    EXPECT_EQ(relative.exitStatus, 2);
    EXPECT_THAT(relative.err, HasSubstr(elsewhere.str() + "/firmware.bin: no such file"));
}

// A station keeps its boot files in one place and runs quordl from anywhere: --boot-dir, else
// QUORDL_BOOT_DIR, names the folder; a check that misses them says where it looked.
TEST(QuordlFlash, BootFilesComeFromTheBootFolderWhereverQuordlRuns)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int exitStatus;
    };
    const SampleRig rig;
    const TempDir elsewhere;
    const std::string boot = rig.workspace().string();
    // In "option over environment" the variable points at an empty folder, so success shows that
    // --boot-dir wins; in "neither" the boot folder falls back to the current folder, `elsewhere`,
    // where the boot files are missing.
    const std::vector<Case> cases = {
        {"option", {"--boot-dir", boot}, {}, 0},
        {"environment", {}, {"QUORDL_BOOT_DIR=" + boot}, 0},
        {"option over environment", {"--boot-dir", boot}, {"QUORDL_BOOT_DIR=" + elsewhere.str()}, 0},
        {"neither", {}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // --workdir points at the workspace so firmware.bin is found, leaving the boot files as
        // the only thing the cases vary.
        const std::vector<std::string> job = {"--workdir", boot, "--bin", "firmware.bin"};
        const ProgramRun run = runProgram(rig.flash(withArguments(c.arguments, job)), elsewhere.path(), c.environment);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        if (c.exitStatus == 0)
            EXPECT_THAT(run.outLines(), Contains("firmware.bin is downloaded successfully"));
        else
            EXPECT_THAT(run.err, HasSubstr("/bootrom_c.bin: no such file in the boot files folder " + elsewhere.str()));
    }
    // info boots the handset too, so it honours --boot-dir from the same empty current folder.
    const ProgramRun info =
        runProgram({quordlPath(), "info", "--simulate", rig.state().string(), "--boot-dir", boot}, elsewhere.path());
    EXPECT_EQ(info.exitStatus, 0) << info.err;
}

TEST(QuordlFlash, VerifyRunsAfterTheDownloads)
{
    const SampleRig rig;
    const ProgramRun run = runProgram(rig.flash(withArguments(kAllSampleFiles, {"--verify"})), rig.workspace());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> lines = run.outLines();
    // The download line is matched exactly as the program spells it; everything after it belongs
    // to the verify step.
    const auto downloaded = std::find(lines.begin(), lines.end(), "content.wpb is downloaded succesfully");
    ASSERT_NE(downloaded, lines.end());
    // Files are verified in job order; those that cannot be read back, or that are covered by a
    // later file, are reported but do not fail the job.
    EXPECT_THAT(std::vector<std::string>(downloaded + 1, lines.end()),
                ElementsAre("params.e2p is not verified: EEPROM parameters cannot be read back from the handset",
                            "Verifying firmware.wpb ...", "firmware.wpb is overwritten by firmware.bin",
                            "Verifying firmware.bin ...", "firmware.bin is verified", "Verifying custom.cus ...",
                            "custom.cus is verified", "Verifying cus.fdi ...", "cus.fdi is verified",
                            "content.wpb is not verified: NAND images cannot be read back from the handset",
                            "Flash files are verified successfully"));
}

TEST(QuordlFlash, AnAbortedJobEndsOnTheAbortLineWhateverCameBefore)
{
    struct Case {
        const char* name;
        std::string handsetIni;
        std::string signalAfter; // the status line after which the signal comes
    };
    // The first case interrupts between steps; the second leaves a step stuck on a handset that
    // never answers.
    const std::vector<Case> cases = {
        // Seen by the check after the boot step, which posts nothing.
        {"between steps", "", "Downloading Downloader Binary..."},
        // The handset never answers the flash information request: the worker cannot
        // acknowledge and is stopped, its step's text still the last it reported.
        {"stopped", "[faults]\nstall_command = 1\n", "getting the information of flash device..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh rig, so the second case's fault setting does not carry over and
        // each session is checked for violations when its rig goes.
        const SampleRig rig(c.handsetIni);
        ChildProcess quordl(rig.flash({"--e2p", "params.e2p"}), rig.workspace());
        // The signal is sent only after the named status line appears, so it always lands at the
        // same point in the job.
        ASSERT_TRUE(quordl.waitForLine([&](const std::string& line) { return line == c.signalAfter; }));
        quordl.signal(SIGINT);
        const ProgramRun run = quordl.finish();
        // Exit status 3 marks an abort, set apart from a check refusal (2) and a failed job (1).
        EXPECT_EQ(run.exitStatus, 3) << run.err;
        const std::vector<std::string> lines = run.outLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Process is aborted by user");
        // The abort line appears once and last, even when the stopped worker's own status was the
        // last thing it reported.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Process is aborted by user"), 1);
        EXPECT_THAT(run.err, HasSubstr("Please wait a moment"));
    }
}

} // namespace
} // namespace quor::test
