// quordl flash end to end: the real program against the simulated handset of the sample
// workspace, checked by what the handset ended up holding and by what the program printed.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"
#include "base/ByteOrder.h"
#include "images/ImageFile.h"
#include "images/InflateImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<std::uint8_t>;

// The status texts a job with every sample file prints, in order and byte for byte as the program
// emits them. "Finalize binary download ..." appears once for each firmware file. Both the plain
// check and the JSON check compare against this list after the information lines are removed.
const std::vector<std::string> kAllSampleStatuses = {
    "Downloading Bootstrap...",
    "Downloading Downloader Binary...",
    "getting the information of flash device...",
    "Downloading params.e2p ...",
    "E2P Parameters are downloaded successfully",
    "Downloading firmware.wpb ...",
    "Finalize binary download ...",
    "firmware.wpb is downloaded successfully",
    "Downloading firmware.bin ...",
    "Finalize binary download ...",
    "firmware.bin is downloaded successfully",
    "Initialize customization files download...",
    "Initializing custom.cus...",
    "Downloading custom.cus...",
    "custom.cus downloaded successfully",
    "Downloading cus.fdi ...",
    "cus.fdi is downloaded successfully",
    "Initializing Nand Download ...",
    "Downloading content.wpb ...",
    "content.wpb is downloaded succesfully",
};

// The flash address the sample handset.ini gives the customization area.
constexpr std::size_t kCustomArea = 0x01C00000;
// The address where cus.fdi is expected to lie unchanged, byte for byte as in the workspace. It
// sits below the customization area at kCustomArea.
constexpr std::size_t kCusFdiAddress = 0x01000000;

// The handset's information texts are the lines that start with FLASH_ or NAND_. rfind with
// position 0 only matches at the start, so it works as a prefix test. Filtering these lines out
// leaves only the status lines.
bool isInformationLine(const std::string& line)
{
    return line.rfind("FLASH_", 0) == 0 || line.rfind("NAND_", 0) == 0;
}

// Gives lines.size() when the line is absent, so a missing line counts as coming after every
// present line. Ordering checks that expect it to come earlier then fail.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

// A range that runs past the end gives an empty vector. The comparison with a non-empty expected
// value then fails instead of reading beyond the buffer.
Bytes slice(const Bytes& bytes, std::size_t at, std::size_t length)
{
    if (at + length > bytes.size())
        return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// A customization file as the handset's flash must hold it after conversion, from offset 4
// (the signature word before it is the tool's own choice).
Bytes convertedCustomization(const Bytes& source, std::uint32_t areaStart)
{
    // The first word holds areaStart + 4. For example, 0x01C00000 gives 0x01C00004.
    Bytes converted(4);
    writeLe32(std::span<std::uint8_t>(converted), 0, areaStart + 4);
    // Source records begin at offset 8, and each has an 8-byte header whose second word is the
    // payload length. The loop stops once fewer than 8 bytes remain.
    for (std::size_t at = 8; at + 8 <= source.size();) {
        const std::uint32_t length = readLe32(source, at + 4);
        // Each record becomes a 16-byte header followed by its payload. For a payload of 10 bytes
        // the header words are 26, 0xFFFFFFFF, 10, 0xFFFFFFF0, and the next source record is read
        // 18 bytes further on.
        const std::size_t header = converted.size();
        converted.resize(header + 16);
        // The span is made only after the resize, because resizing can move the vector's storage.
        const std::span<std::uint8_t> out(converted);
        writeLe32(out, header, length + 16);
        writeLe32(out, header + 4, 0xFFFFFFFF);
        writeLe32(out, header + 8, length);
        writeLe32(out, header + 12, 0xFFFFFFF0);
        converted.insert(converted.end(), source.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         source.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 8 + length;
    }
    return converted;
}

// Opens the image and inflates it, keeping only the first dataLength() bytes of the result. It
// gives an empty vector if either the open or the inflate fails.
Bytes inflatedImage(const std::filesystem::path& path)
{
    ImageFile image(path.string());
    if (!image.open())
        return {};
    const auto data = inflateImage(image);
    return data ? Bytes(data->data(), data->data() + image.dataLength()) : Bytes{};
}

// Looks up a counter in the state folder's session.json by plain text search for the quoted name
// followed by a colon and one space, then parses the digits after it. A missing key gives
// UINT64_MAX, which never equals 0, so the checks for 0 fail when the counter is absent.
std::uint64_t sessionCounter(const std::filesystem::path& state, const std::string& name)
{
    const std::string json = readFileText(state / "session.json");
    const std::string key = "\"" + name + "\": ";
    const auto at = json.find(key);
    return at == std::string::npos ? UINT64_MAX : std::stoull(json.substr(at + key.size()));
}

// The plain output of a job with every sample file, and what the handset whose state folder
// is given holds afterwards.
void expectAllSampleFilesArrived(const ProgramRun& run, const SampleRig& rig, const std::filesystem::path& state)
{
    // ASSERT stops here on a nonzero exit, so the content checks below never run against a failed
    // job; both streams are printed to show why.
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    // Nothing but the check's note that both firmware files start at address 0: no progress
    // line without a terminal.
    EXPECT_THAT(run.err, ::testing::MatchesRegex("quordl: note: firmware.wpb overlaps firmware.bin from "
                                                 "0x00000000 to 0x[0-9A-F]{8}; firmware.bin is written last\n"));
    expectSessionWithoutViolations(state);

    // The statuses must match the list exactly once the FLASH_ and NAND_ lines are removed,
    // whatever the information lines in between.
    const std::vector<std::string> lines = run.outLines();
    std::vector<std::string> statuses;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(statuses),
                 [](const auto& l) { return !isInformationLine(l); });
    EXPECT_THAT(statuses, ElementsAreArray(kAllSampleStatuses));
    // The information texts are printed when they arrive, line by line.
    const auto flashLine = indexOf(lines, "FLASH_MAX_SECTOR_COUNT:259");
    EXPECT_GT(flashLine, indexOf(lines, "getting the information of flash device..."));
    EXPECT_LT(flashLine, indexOf(lines, "Downloading params.e2p ..."));
    EXPECT_LT(indexOf(lines, "NAND_NAME:QUORSIM NAND 128M"), indexOf(lines, "Initializing Nand Download ..."));

    // The programmed image is firmware.bin followed by a checksum: the XOR of its little-endian
    // 32-bit words, stored little-endian right after the file. Trailing bytes that do not fill a
    // word are left out of the XOR. For example, the words 1, 2 and 3 give a checksum of 0.
    const Bytes flash = readFileBytes(state / "flash.bin");
    const Bytes firmware = readFileBytes(rig.workspace() / "firmware.bin");
    std::uint32_t checksum = 0;
    for (std::size_t at = 0; at + 4 <= firmware.size(); at += 4)
        checksum ^= readLe32(firmware, at);
    Bytes programmed = firmware;
    programmed.resize(firmware.size() + 4);
    writeLe32(std::span<std::uint8_t>(programmed), firmware.size(), checksum);
    EXPECT_EQ(slice(flash, 0, programmed.size()), programmed);
    // The 64 bytes after the checksum must read as erased flash (0xFF), which shows the last
    // sector was padded rather than left with stale data.
    EXPECT_EQ(slice(flash, programmed.size(), 64), Bytes(64, 0xFF)) << "the last sector is padded as erased";

    const Bytes fdi = readFileBytes(rig.workspace() / "cus.fdi");
    EXPECT_EQ(slice(flash, kCusFdiAddress, fdi.size()), fdi);
    // The converted bytes start one word into the area, matching convertedCustomization, whose
    // first word describes offset 4.
    const Bytes converted = convertedCustomization(readFileBytes(rig.workspace() / "custom.cus"), kCustomArea);
    EXPECT_EQ(slice(flash, kCustomArea + 4, converted.size()), converted);

    // One line per EEPROM address, with the bytes written there in hexadecimal; this is what
    // params.e2p must leave behind.
    EXPECT_EQ(readFileText(state / "eeprom.txt"), "0x200A 20\n"
                                                  "0x2013 03 05 04 01 02 00 09 08 07\n"
                                                  "0x2023 03\n"
                                                  "0x2024 07\n"
                                                  "0x205C 01 02 03 04 05\n"
                                                  "0x4030 48 65 6C 6C 6F 2C 20 68 61 6E 64 73 65 74 00 00\n"
                                                  "0x4031 01 02 FB FF 78 56 34 12\n");
    const Bytes nand = readFileBytes(state / "nand-0.bin");
    // Checked on its own so that an empty dump does not pass by equalling the empty result
    // inflatedImage gives on failure.
    EXPECT_FALSE(nand.empty());
    EXPECT_EQ(nand, inflatedImage(rig.workspace() / "content.wpb"));
    EXPECT_GT(sessionCounter(state, "sectorsProgrammed"), 0u);
}

// The first run programs a fresh handset, and the second run, using JSON output, repeats the job
// on the same state folder.
TEST(QuordlFlash, AllSampleFilesReachTheSimulatedHandsetAndASecondRunSkipsEverySector)
{
    // One rig, and so one state folder, serves both runs; that is why the second run finds the
    // sectors the first one wrote.
    const SampleRig rig;
    expectAllSampleFilesArrived(runProgram(rig.flash(kAllSampleFiles), rig.workspace()), rig, rig.state());

    // Again, as JSON: the same job on the same handset finds every sector as it should be.
    const ProgramRun json = runProgram(rig.flash([] {
        // The same file arguments with --json appended.
        auto arguments = kAllSampleFiles;
        arguments.push_back("--json");
        return arguments;
    }()),
                                       rig.workspace());
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    // The counters are expected to describe the latest run only: nothing was programmed this time,
    // but sectors were read to be compared.
    EXPECT_EQ(sessionCounter(rig.state(), "sectorsProgrammed"), 0u);
    EXPECT_GT(sessionCounter(rig.state(), "sectorsRead"), 0u);

    std::vector<std::string> jsonStatuses;
    std::vector<std::string> kinds;
    std::vector<std::string> results;
    std::string flashInfo;
    // Each output line must parse as one JSON object, and its "kind" chooses which fields are
    // checked. Any kind not handled here must be "nand-info".
    for (const std::string& line : json.outLines()) {
        SCOPED_TRACE(line);
        std::string problem;
        const auto object = parseJsonLine(line, problem);
        // ASSERT ends the test at the first line that is not valid JSON; the scoped trace shows
        // that line.
        ASSERT_TRUE(object) << problem;
        const std::string kind = std::get<std::string>(object->at("kind"));
        kinds.push_back(kind);
        if (kind == "status")
            jsonStatuses.push_back(std::get<std::string>(object->at("text")));
        else if (kind == "flash-info")
            flashInfo = std::get<std::string>(object->at("text"));
        else if (kind == "progress")
            EXPECT_TRUE(std::holds_alternative<std::int64_t>(object->at("value")));
        else if (kind == "finished") {
            EXPECT_EQ(std::get<std::string>(object->at("outcome")), "completed");
            EXPECT_EQ(std::get<std::vector<std::string>>(object->at("warnings")), std::vector<std::string>{});
        } else if (kind == "overlap")
            EXPECT_EQ(std::get<std::string>(object->at("later")), "firmware.bin");
        else if (kind == "file")
            results.push_back(std::get<std::string>(object->at("file")) + " " +
                              std::get<std::string>(object->at("result")));
        else
            EXPECT_EQ(kind, "nand-info");
    }
    // Only what has no sectors to compare goes again.
    EXPECT_THAT(results, ElementsAre("params.e2p programmed", "firmware.wpb unchanged", "firmware.bin unchanged",
                                     "custom.cus unchanged", "cus.fdi unchanged", "content.wpb programmed"));
    EXPECT_THAT(jsonStatuses, ElementsAreArray(kAllSampleStatuses));
    // In JSON the flash information arrives as one text with the handset's CRLF line ends kept,
    // while plain output splits it into lines.
    EXPECT_THAT(flashInfo, HasSubstr("FLASH_MAX_SECTOR_COUNT:259\r\n")) << "the text as the handset sent it";
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), "finished");
    // Exactly one "finished" record, and it is the last one. More than ten progress records show
    // that progress is reported during the run.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "finished"), 1);
    EXPECT_GT(std::count(kinds.begin(), kinds.end(), "progress"), 10);
}

// A script that reads quordl's output must not take a command whose output was lost for a
// success: a full disk or a closed descriptor fails it, with the reason on standard error.
TEST(QuordlFlash, LostStandardOutputFailsTheCommand)
{
    const SampleRig rig;
    struct Case {
        std::vector<std::string> arguments;
        std::string redirection;
        std::string reason;
    };
    // Each case pairs a command with a shell redirection that breaks standard output: /dev/full
    // makes writes fail with ENOSPC, and >&- closes descriptor 1.
    const std::vector<Case> cases = {
        {rig.flash({"--e2p", "params.e2p", "--json"}), ">/dev/full", "No space left on device"},
        {rig.flash({"--e2p", "params.e2p"}), ">&-", "Bad file descriptor"},
        {{quordlPath(), "check", "--bin", "firmware.wpb", "--json"}, ">/dev/full", "No space left on device"},
        {{quordlPath(), "--version"}, ">/dev/full", "No space left on device"},
        {{quordlPath(), "completion", "bash"}, ">&-", "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + c.redirection);
        // Under sh -c, $0 and $@ take the arguments appended below. exec replaces the shell with
        // quordl, so the redirection applies to quordl and the exit status is quordl's own.
        std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + c.redirection};
        shell.insert(shell.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(shell, rig.workspace());
        // Status 1 and the system's reason text on standard error, for flash, check, --version and
        // completion alike.
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_THAT(run.err, HasSubstr("quordl: cannot write standard output: " + c.reason + "\n"));
    }
}

TEST(QuordlFlash, FindsRunningSimulatorProgramsAsHandsets)
{
#ifndef QUOR_HANDSET_SIM_PATH
    GTEST_SKIP() << "quor-handset-sim is not built";
#else
    const SampleRig rig;
    const TempDir runtime; // where the simulators put their sockets, and quordl looks
    const TempDir idleState;
    // Setting XDG_RUNTIME_DIR to a temporary folder makes the simulators and quordl share a socket
    // folder that nothing else uses.
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.str()};
    const auto listening = [](const std::string& line) { return line.find("listening") != std::string::npos; };
    ChildProcess idle({QUOR_HANDSET_SIM_PATH, "--name", "a-idle", "--state", idleState.str()}, rig.workspace(),
                      environment);
    ChildProcess target({QUOR_HANDSET_SIM_PATH, "--name", "b-target", "--state", rig.state().string()}, rig.workspace(),
                        environment);
    // Waiting for each simulator's "listening" line ensures both sockets exist before quordl lists
    // handsets.
    ASSERT_TRUE(idle.waitForLine(listening));
    ASSERT_TRUE(target.waitForLine(listening));

    const ProgramRun devices = runProgram({quordlPath(), "devices"}, rig.workspace(), environment);
    ASSERT_EQ(devices.exitStatus, 0) << devices.err;
    // A real handset on this machine would come first; the simulators follow by name.
    const std::vector<std::string> lines = devices.outLines();
    // Only the last two lines are checked. Each line holds the name, the device path and the
    // state, separated by tabs, and "a-idle" sorts before "b-target".
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "a-idle\tsimsock:usb#vid_114f&pid_2810#a-idle\tok");
    EXPECT_EQ(lines.back(), "b-target\tsimsock:usb#vid_114f&pid_2810#b-target\tok");

    std::vector<std::string> arguments = {quordlPath(), "flash", "--device", "b-target"};
    arguments.insert(arguments.end(), kAllSampleFiles.begin(), kAllSampleFiles.end());
    const ProgramRun job = runProgram(arguments, rig.workspace(), environment);
    // The simulators are stopped only after the job has ended, and both must exit with status 0
    // before their state files are checked.
    target.signal(SIGTERM);
    idle.signal(SIGTERM);
    EXPECT_EQ(target.finish().exitStatus, 0);
    EXPECT_EQ(idle.finish().exitStatus, 0);

    expectAllSampleFilesArrived(job, rig, rig.state());
    EXPECT_EQ(readFileText(idleState.path() / "eeprom.txt"), "") << "the handset not chosen got nothing";
#endif
}

// One row of the exit-status table. handsetIni goes to a fresh SampleRig, and the checks on empty
// or -1 fields are skipped. The rows expect 0 for a completed job, 1 for a job that failed and 2
// for a usage or check error.
struct ExitCase {
    const char* name;
    std::string handsetIni;
    std::vector<std::string> arguments; // after "quordl flash --simulate STATE"
    int exitStatus;
    std::string lastOut; // the last line on standard output, when not empty
    std::string errHas;  // a piece of standard error, when not empty; "{ws}" is the workspace
    int outLines = -1;   // how many lines standard output holds, when not -1
};

// Replaces every "{ws}" with the workspace path, searching again from the start after each
// replacement.
std::string withWorkspace(std::string text, const SampleRig& rig)
{
    const std::string mark = "{ws}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), rig.workspace().string());
    return text;
}

TEST(QuordlFlash, ExitStatusSaysHowTheJobEnded)
{
    const std::vector<ExitCase> cases = {
        // Sectors larger than the engine assumes before the flash information arrives.
        {"flash values from the handset",
         "[flash]\nregions = 4x256K\n",
         {"--bin", "firmware.wpb", "-q"},
         0,
         "firmware.wpb is downloaded successfully",
         ""},
        {"failing step",
         "[faults]\ncommand_status = 1:1\n",
         {"--bin", "firmware.wpb"},
         1,
         "getting the information of flash device fails",
         ""},
        // A handset named that is not there ends quordl before any job, one name as several.
        {"no such handset",
         "",
         {"--device", "usb#vid_114f&pid_2810#elsewhere", "--bin", "firmware.wpb"},
         1,
         "",
         "quordl: no handset named usb#vid_114f&pid_2810#elsewhere\n",
         0},
        // A file the job cannot open (past the check): its text as the job posts it, the full
        // path and the reason on standard error.
        {"quiet prints the last status only",
         "",
         {"--bin", "missing.bin", "--quiet", "--no-check"},
         1,
         "Fails to open missing.bin",
         "quordl: cannot open {ws}/missing.bin: No such file or directory\n",
         1},
        {"a folder where a file belongs",
         "",
         {"--nand", ".", "--no-check"},
         1,
         "Fails to read .",
         "quordl: {ws} is a folder, not a file\n"},
        {"upload into a folder that is not there",
         "",
         {"--upload-file", "absent/Upload.bin", "--no-check"},
         1,
         "Fails to open Upload.bin",
         "quordl: cannot create {ws}/absent/Upload.bin: No such file or directory\n"},
        // The same files stop the job, booted, before it changes the handset when the check runs.
        {"a missing file, checked",
         "",
         {"--bin", "missing.bin", "--quiet"},
         2,
         "",
         "quordl: {ws}/missing.bin: no such file\n"},
        {"a folder, checked", "", {"--nand", "."}, 2, "", "quordl: {ws}: is a folder, not a file\n"},
        {"no upload folder, checked",
         "",
         {"--upload-file", "absent/Upload.bin"},
         2,
         "",
         "quordl: {ws}/absent/Upload.bin: upload file cannot be created: its folder {ws}/absent does not exist\n"},
        {"unknown option", "", {"--bogus"}, 2, "", "--bogus"},
        {"whole flash and a range", "", {"--upload-whole", "--upload-start", "100"}, 2, "", "excludes"},
        {"not a hexadecimal number", "", {"--upload-size", "2M"}, 2, "", "not a hexadecimal number"},
        {"json and quiet", "", {"--json", "--quiet"}, 2, "", "excludes"},
        {"nothing to do", "", {}, 2, "", "nothing to do", 0},
        {"an upload range without the file",
         "",
         {"--bin", "firmware.wpb", "--upload-start", "100"},
         2,
         "",
         "--upload-start needs --upload-file",
         0},
        {"an upload size without the file", "", {"--upload-size", "100"}, 2, "", "--upload-size needs --upload-file"},
        {"the whole flash without the file", "", {"--upload-whole"}, 2, "", "--upload-whole needs --upload-file"},
        {"an upload of nothing",
         "",
         {"--upload-file", "up.bin", "--upload-size", "0"},
         2,
         "",
         "quordl: --upload-size 0 would upload nothing\nGive the number of bytes",
         0},
        {"settings file that is a folder", "", {"--settings", "."}, 2, "", "{ws} is a folder, not a file"},
    };
    // Each case gets its own rig, so faults or timing from one handset.ini never reach the next
    // case.
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleRig rig(c.handsetIni);
        const ProgramRun run = runProgram(rig.flash(c.arguments), rig.workspace());
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        if (!c.lastOut.empty()) {
            ASSERT_FALSE(run.outLines().empty());
            EXPECT_EQ(run.outLines().back(), c.lastOut);
        }
        // An expected count of 0 asserts that the command printed nothing at all on standard
        // output.
        if (c.outLines >= 0) {
            EXPECT_EQ(run.outLines().size(), static_cast<std::size_t>(c.outLines));
        }
        if (!c.errHas.empty()) {
            EXPECT_THAT(run.err, HasSubstr(withWorkspace(c.errHas, rig)));
        }
    }
}

// A settings file given by name is read as the desktop program reads it, and what it may not
// say as meant is told: a warning where the job is still what was asked, a usage error where
// it could not be.
TEST(QuordlFlash, SettingsFileProblemsAreTold)
{
    const SampleRig rig;
    TempDir dir;
    // A settings file in the desktop style, with CRLF line ends and an empty Working Dir. The
    // named file cannot be found until --workdir gives a folder, so the first run is a usage error
    // (2) and the second passes with nothing on standard error.
    const auto saved = dir.write("saved.ini", "[Download]\r\nWorking Dir=\r\nBin Files Number=1\r\n"
                                              "Bin File #0=firmware.wpb\r\n");
    const ProgramRun empty = runProgram({quordlPath(), "check", "--settings", saved.string()}, rig.workspace());
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_THAT(empty.err, HasSubstr("quordl: the settings file gives no Working Dir, so the files it names cannot be "
                                     "found\nGive the folder that holds them with --workdir DIR."));
    const ProgramRun given =
        runProgram({quordlPath(), "check", "--settings", saved.string(), "--workdir", "."}, rig.workspace());
    EXPECT_EQ(given.exitStatus, 0) << given.err;
    EXPECT_EQ(given.err, "");

    // Two problems that still leave the job as asked, a non-number value read as 0 and a line
    // without '=', each give a warning with the file and line number, and the exit status stays 0.
    const auto odd = dir.write("odd.ini", "[Download]\nErase Whole FLASH=yes\njunk\n");
    const ProgramRun warned =
        runProgram({quordlPath(), "check", "--settings", odd.string(), "--workdir", ".", "--bin", "firmware.wpb"},
                   rig.workspace());
    EXPECT_EQ(warned.exitStatus, 0) << warned.err;
    EXPECT_EQ(warned.err, "quordl: warning: " + odd.string() +
                              ": line 2: Erase Whole FLASH=yes is not a number: it is read as 0\n"
                              "quordl: warning: " +
                              odd.string() + ": line 3 is not a setting (no '='): junk\n");

    // The quordl binary itself stands in as a settings file holding binary data, which is refused
    // as a usage error.
    const ProgramRun binary =
        runProgram({quordlPath(), "check", "--settings", quordlPath(), "--workdir", ".", "--bin", "firmware.wpb"},
                   rig.workspace());
    EXPECT_EQ(binary.exitStatus, 2);
    EXPECT_THAT(binary.err, HasSubstr("is not a settings file: it holds binary data"));
}

TEST(QuordlFlash, MissingBootFileIsNamedWithItsPath)
{
    const SampleRig rig;
    // Without the downloader file the job fails at the boot step before any file is sent.
    std::filesystem::remove(rig.workspace() / "quor_downloader.bin");
    const ProgramRun run = runProgram(rig.flash({"--bin", "firmware.wpb", "--json", "--no-check"}), rig.workspace());
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_GE(run.outLines().size(), 2u);
    ASSERT_GE(run.outLines().size(), 3u);
    // The third-last record is the status naming the failure, and the second-last is the file
    // record saying it was not reached. This expected body keeps the "device" field, which the
    // one-argument recordBody calls elsewhere compare without.
    EXPECT_EQ(recordBody(run.outLines()[run.outLines().size() - 3], true),
              R"({"kind":"status","device":"state","text":"Downloader open fails"})");
    EXPECT_THAT(run.outLines()[run.outLines().size() - 2], HasSubstr(R"("result":"not reached")"));
    EXPECT_EQ(run.err, withWorkspace("quordl: cannot open {ws}/quor_downloader.bin: No such file or directory\n", rig));
}

TEST(QuordlFlash, LinkTraceComesInItsPlaceAmongTheReports)
{
    // The resend fault makes the handset ask for the bootstrap two more times, which produces two
    // retry traces.
    const SampleRig rig("[faults]\nresend = 2\n"); // the bootstrap is asked for twice more
    const ProgramRun json = runProgram(rig.flash({"--e2p", "params.e2p", "--json"}), rig.workspace());
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    std::vector<std::string> lines = json.outLines();
    for (std::string& line : lines)
        line = recordBody(line);
    const auto boot = std::find(lines.begin(), lines.end(), R"({"kind":"status","text":"Downloading Bootstrap..."})");
    // If the status line is not found, boot equals end and this assertion fails, so boot[1] to
    // boot[3] are only read when they exist.
    ASSERT_LE(boot + 4, lines.end());
    EXPECT_EQ(boot[1], R"({"kind":"trace","text":"retry to send a packet[1]"})");
    EXPECT_EQ(boot[2], R"({"kind":"trace","text":"retry to send a packet[2]"})");
    EXPECT_EQ(boot[3], R"({"kind":"status","text":"Downloading Downloader Binary..."})");
    EXPECT_EQ(json.err, "");

    // In plain mode the traces go to standard error and never to standard output, where the status
    // lines are.
    const ProgramRun plain = runProgram(rig.flash({"--e2p", "params.e2p"}), rig.workspace());
    EXPECT_EQ(plain.err, "retry to send a packet[1]\nretry to send a packet[2]\n");
    EXPECT_THAT(plain.out, Not(HasSubstr("retry")));
}

// Names of the entries in the folder that contain ".flash.thread", which are the converted
// customization files a run leaves there.
std::vector<std::string> convertedFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".flash.thread") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// A run killed (SIGKILL, a power cut) while the converted customization file exists cannot
// delete it; the next run in the folder does.
TEST(QuordlFlash, AConvertedFileLeftByAKilledRunIsSweptByTheNext)
{
    // At 20000 bytes per second the customization download lasts long enough for the kill to land
    // while the converted file exists.
    const SampleRig rig("[timing]\nbytes_per_second_out = 20000\n");
    {
        ChildProcess quordl(rig.flash({"--cus", "custom.cus"}), rig.workspace());
        ASSERT_TRUE(
            quordl.waitForLine([](const std::string& line) { return line.rfind("Downloading custom.cus", 0) == 0; }));
        // SIGKILL cannot be caught, so the program gets no chance to delete its converted file.
        quordl.signal(SIGKILL);
        quordl.finish();
    }
    ASSERT_EQ(convertedFilesIn(rig.workspace()).size(), 1u) << "the killed run left its converted file";
    // The next run at full speed.
    std::ofstream(rig.state() / "handset.ini") << readFileText(rig.workspace() / "handset.ini");

    const ProgramRun next = runProgram(rig.flash({"--bin", "firmware.wpb"}), rig.workspace());
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    // A run in the same folder that does not even send customization files still removes the
    // leftover file.
    EXPECT_THAT(convertedFilesIn(rig.workspace()), ::testing::IsEmpty());
}

TEST(QuordlFlash, CtrlCSigtermAndSighupAbortTheRunningStep)
{
    // Each signal gets a fresh rig and process, so the three runs do not share any state.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // A slow link, so that the binary is still being written when the signal comes.
        const SampleRig rig("[timing]\nbytes_per_second_out = 400000\n");
        ChildProcess quordl(rig.flash({"--bin", "firmware.wpb", "--json"}), rig.workspace());
        bool writing = false;
        // Becomes true on the first progress record with a nonzero value after the firmware.wpb
        // download status, meaning the write has really started. The flag is kept between calls so
        // that later lines still count as being inside the write.
        const auto progressDuringWrite = [&writing](const std::string& line) {
            writing = writing || line.find("Downloading firmware.wpb ...") != std::string::npos;
            return writing && line.find("\"progress\"") != std::string::npos &&
                   line.find("\"value\":0}") == std::string::npos;
        };
        ASSERT_TRUE(quordl.waitForLine(progressDuringWrite));
        quordl.signal(signal);
        const ProgramRun run = quordl.finish();

        // Status 3 marks an aborted job. The last four records are, in order: progress reset to 0,
        // the abort status, the file's record marked aborted, and "finished".
        EXPECT_EQ(run.exitStatus, 3) << run.err;
        std::vector<std::string> lines = run.outLines();
        for (std::string& line : lines)
            line = recordBody(line);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[lines.size() - 4], R"({"kind":"progress","value":0})");
        EXPECT_EQ(lines[lines.size() - 3], R"({"kind":"status","text":"Process is aborted by user"})");
        EXPECT_THAT(lines[lines.size() - 2], HasSubstr(R"("file":"firmware.wpb")"));
        EXPECT_THAT(lines[lines.size() - 2], HasSubstr(R"("result":"aborted")"));
        EXPECT_EQ(lines.back(), R"({"kind":"finished","outcome":"aborted","warnings":[],"exitStatus":3})");
        // No file may be reported as downloaded after an abort.
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("is downloaded successfully") != std::string::npos; }),
                  0);
    }
}

} // namespace
} // namespace quor::test
