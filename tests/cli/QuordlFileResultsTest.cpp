// What became of each file of a job, as a script reads it: the "file" records quordl prints
// before a job's end, the job's record in the station's database, and history's records of it,
// which must all tell the same.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"
#include "RecordsOnDisk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quor::test {
namespace {

std::int64_t numberOf(const JsonObject& record, const std::string& key)
{
    const auto at = record.find(key);
    return at == record.end() ? -1 : std::get<std::int64_t>(at->second);
}

// The "file" records of a run by file name, and that they come together right before the
// job's "finished" record.
std::map<std::string, JsonObject> fileRecordsOf(const std::vector<JsonObject>& records)
{
    std::map<std::string, JsonObject> files;
    std::size_t first = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (textOf(records[i], "kind") != "file")
            continue;
        first = std::min(first, i);
        files[textOf(records[i], "file")] = records[i];
    }
    EXPECT_FALSE(records.empty());
    if (!records.empty()) {
        EXPECT_EQ(textOf(records.back(), "kind"), "finished");
        EXPECT_EQ(first + files.size(), records.size() - 1) << "the file records end the job, just before its end";
    }
    return files;
}

std::string sha256sumOf(const std::filesystem::path& file)
{
    const ProgramRun run = runProgram({"/usr/bin/sha256sum", file.string()}, file.parent_path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out.substr(0, run.out.find(' '));
}

// The bytes of image data a packed or raw image holds, as inspect reads them.
std::int64_t dataLengthOf(const SampleRig& rig, const std::string& name)
{
    const ProgramRun run = runProgram({quordlPath(), "inspect", "--json", name}, rig.workspace());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return numberOf(parseJsonLines(run.outLines()).front(), "dataLength");
}

std::vector<std::string> plus(std::vector<std::string> arguments, const std::vector<std::string>& more)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// What the database keeps of a file says what its "file" record says.
void expectSameAsRecorded(const RecordedFile& recorded, const JsonObject& printed)
{
    SCOPED_TRACE(recorded.name);
    EXPECT_EQ(recorded.result, textOf(printed, "result"));
    EXPECT_EQ(static_cast<std::int64_t>(recorded.bytesSent), numberOf(printed, "bytesSent"));
    EXPECT_EQ(static_cast<std::int64_t>(recorded.sectorsProgrammed), numberOf(printed, "sectorsProgrammed"));
    EXPECT_EQ(recorded.path, textOf(printed, "path"));
    EXPECT_EQ(recorded.sha256, textOf(printed, "sha256"));
}

TEST(QuordlFileResults, AFlashAndItsReflashSayWhatBecameOfEachFileAlikeInJsonRecordAndHistory)
{
    const SampleRig rig;
    const auto database = rig.state().parent_path() / "records.sqlite3";
    const auto job = rig.flash(plus({"--json", "--records", database.string()}, kAllSampleFiles));
    const ProgramRun first = runProgram(job, rig.workspace());
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const ProgramRun again = runProgram(job, rig.workspace());
    ASSERT_EQ(again.exitStatus, 0) << again.err;

    const auto firmwareBytes = static_cast<std::int64_t>(std::filesystem::file_size(rig.workspace() / "firmware.bin"));
    enum class Sent { Nothing, Sectors, Packets };
    struct Case {
        std::string file;
        std::string fileKind;
        std::string first;
        std::string again;
        Sent sent;              // when programmed
        std::int64_t bytesSent; // when programmed; -1: some
    };
    // firmware.bin holds what firmware.wpb inflates to: flashed after it, nothing of it is sent.
    const std::vector<Case> cases = {
        {"params.e2p", "parameters", "programmed", "programmed", Sent::Packets, -1},
        {"firmware.wpb", "flash-binary", "programmed", "unchanged", Sent::Sectors, firmwareBytes + 4},
        {"firmware.bin", "flash-binary", "unchanged", "unchanged", Sent::Nothing, 0},
        {"custom.cus", "customization", "programmed", "unchanged", Sent::Sectors, -1},
        {"cus.fdi", "fdi-image", "programmed", "unchanged", Sent::Sectors,
         static_cast<std::int64_t>(std::filesystem::file_size(rig.workspace() / "cus.fdi"))},
        {"content.wpb", "nand-image", "programmed", "programmed", Sent::Packets, dataLengthOf(rig, "content.wpb")},
    };
    const std::map<std::string, JsonObject> runs[] = {fileRecordsOf(parseJsonLines(first.outLines())),
                                                      fileRecordsOf(parseJsonLines(again.outLines()))};
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(runs[run].size(), cases.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file + (run == 0 ? " (first)" : " (again)"));
            const JsonObject& file = runs[run].at(c.file);
            const std::string result = run == 0 ? c.first : c.again;
            EXPECT_EQ(textOf(file, "fileKind"), c.fileKind);
            EXPECT_EQ(textOf(file, "path"), (rig.workspace() / c.file).string());
            EXPECT_EQ(numberOf(file, "size"),
                      static_cast<std::int64_t>(std::filesystem::file_size(rig.workspace() / c.file)));
            // Customization files and FDI images too: hashed by the read that sent them.
            EXPECT_EQ(textOf(file, "sha256"), sha256sumOf(rig.workspace() / c.file));
            EXPECT_EQ(textOf(file, "result"), result);
            const bool programmed = result == "programmed";
            if (!programmed || c.bytesSent >= 0)
                EXPECT_EQ(numberOf(file, "bytesSent"), programmed ? c.bytesSent : 0);
            else
                EXPECT_GT(numberOf(file, "bytesSent"), 0);
            if (programmed && c.sent == Sent::Sectors)
                EXPECT_GT(numberOf(file, "sectorsProgrammed"), 0);
            else
                EXPECT_EQ(numberOf(file, "sectorsProgrammed"), 0);
        }
    }

    // The database: the same per file, newest first; every sector programmed belongs to a file.
    const std::vector<JobRecord> records = recordsIn(database);
    ASSERT_EQ(records.size(), 2u);
    for (int run = 0; run < 2; ++run) {
        const JobRecord& record = records[1 - run];
        std::uint64_t sectors = 0;
        for (const RecordedFile& file : record.files) {
            expectSameAsRecorded(file, runs[run].at(file.name));
            sectors += file.sectorsProgrammed;
        }
        EXPECT_EQ(sectors, record.sectorsProgrammed);
    }

    // History: a job record, then its files as flash printed them.
    const ProgramRun history =
        runProgram({quordlPath(), "history", "--json", "--records", database.string()}, rig.workspace());
    ASSERT_EQ(history.exitStatus, 0) << history.err;
    const std::vector<JsonObject> read = parseJsonLines(history.outLines());
    ASSERT_EQ(read.size(), 2 * (1 + cases.size()) + 1);
    EXPECT_EQ(textOf(read.back(), "kind"), "finished");
    for (int run = 0; run < 2; ++run) {
        const std::size_t at = (1 - run) * (1 + cases.size());
        EXPECT_EQ(textOf(read[at], "kind"), "job");
        EXPECT_EQ(textOf(read[at], "job"), records[1 - run].id);
        EXPECT_EQ(textOf(read[at], "device"), "state");
        for (std::size_t i = 1; i <= cases.size(); ++i) {
            EXPECT_EQ(textOf(read[at + i], "job"), records[1 - run].id);
            EXPECT_EQ(recordBody(read[at + i]), recordBody(runs[run].at(textOf(read[at + i], "file"))));
        }
    }
}

TEST(QuordlFileResults, AFileTheJobStopsOnFailedAndTheFilesAfterItWereNotReached)
{
    // Every flash data packet is refused: the first binary fails on its first sector.
    const SampleRig rig("[faults]\ncommand_status = 9:15:0\n");
    const ProgramRun run = runProgram(rig.flash({"--json", "--e2p", "params.e2p", "--bin", "firmware.wpb", "--bin",
                                                 "firmware.bin", "--nand", "content.wpb"}),
                                      rig.workspace());
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    const auto files = fileRecordsOf(parseJsonLines(run.outLines()));
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(textOf(files.at("params.e2p"), "result"), "programmed");
    EXPECT_EQ(textOf(files.at("firmware.wpb"), "result"), "failed");
    EXPECT_EQ(numberOf(files.at("firmware.wpb"), "sectorsProgrammed"), 0);
    for (const std::string& name : std::vector<std::string>{"firmware.bin", "content.wpb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(textOf(files.at(name), "result"), "not reached");
        EXPECT_EQ(numberOf(files.at(name), "bytesSent"), 0);
        // The check read it whole before the job: its hash is known all the same.
        EXPECT_EQ(textOf(files.at(name), "sha256"), sha256sumOf(rig.workspace() / name));
    }
}

TEST(QuordlFileResults, AVerifyGivesEachFileItsFindingAndStandsOverTheDownloadsResult)
{
    const SampleRig rig;
    // A download and its verify: the verify's word for the flash files, the download's for
    // the parameters it cannot read back.
    const ProgramRun flashed = runProgram(rig.flash({"--json", "--verify", "--e2p", "params.e2p", "--bin",
                                                     "firmware.wpb", "--bin", "firmware.bin", "--cus", "cus.fdi"}),
                                          rig.workspace());
    ASSERT_EQ(flashed.exitStatus, 0) << flashed.err;
    const auto downloaded = fileRecordsOf(parseJsonLines(flashed.outLines()));
    EXPECT_EQ(textOf(downloaded.at("params.e2p"), "result"), "programmed");
    EXPECT_EQ(textOf(downloaded.at("firmware.wpb"), "result"), "overwritten");
    EXPECT_GT(numberOf(downloaded.at("firmware.wpb"), "sectorsProgrammed"), 0) << "what the download did stays";
    EXPECT_EQ(downloaded.at("firmware.wpb").at("by"), JsonValue(std::vector<std::string>{"firmware.bin"}));
    EXPECT_EQ(textOf(downloaded.at("firmware.bin"), "result"), "verified");
    EXPECT_EQ(textOf(downloaded.at("cus.fdi"), "result"), "verified");

    // One byte of a copy changed: only the verify reads it.
    std::string bytes = readFileText(rig.workspace() / "firmware.bin");
    bytes[70000] = static_cast<char>(~bytes[70000]);
    std::ofstream(rig.workspace() / "changed.bin", std::ios::binary) << bytes;
    const ProgramRun verify =
        runProgram({quordlPath(), "verify", "--simulate", rig.state().string(), "--json", "--e2p", "params.e2p",
                    "--bin", "firmware.wpb", "--bin", "changed.bin", "--cus", "cus.fdi", "--nand", "content.wpb"},
                   rig.workspace());
    ASSERT_EQ(verify.exitStatus, 1) << verify.err;
    const auto verified = fileRecordsOf(parseJsonLines(verify.outLines()));
    EXPECT_EQ(textOf(verified.at("params.e2p"), "result"), "not verified");
    EXPECT_EQ(textOf(verified.at("content.wpb"), "result"), "not verified");
    EXPECT_EQ(textOf(verified.at("firmware.wpb"), "result"), "overwritten");
    EXPECT_EQ(verified.at("firmware.wpb").at("by"), JsonValue(std::vector<std::string>{"changed.bin"}));
    EXPECT_EQ(textOf(verified.at("changed.bin"), "result"), "differs");
    // The sector of the changed byte, and the last, whose checksum word the change changes too.
    const auto& sectors = std::get<std::vector<std::int64_t>>(verified.at("changed.bin").at("sectors"));
    ASSERT_EQ(sectors.size(), 2u);
    EXPECT_LE(sectors.front(), 70000);
    EXPECT_GT(sectors.back(), 70000);
    EXPECT_LE(sectors.back(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(textOf(verified.at("cus.fdi"), "result"), "verified");
    // A verify alone reads an FDI image whole too.
    EXPECT_EQ(textOf(verified.at("cus.fdi"), "sha256"), sha256sumOf(rig.workspace() / "cus.fdi"));
    for (const auto& [name, file] : verified) {
        SCOPED_TRACE(name);
        EXPECT_EQ(numberOf(file, "bytesSent"), 0) << "a verify sends nothing";
    }
}

} // namespace
} // namespace quor::test
