/*
 * Tests JobRecordBook, which keeps the JobRecord of a job. begin takes the planned files in
 * sending order. startFile and fileSent bracket each file's download, while countSectorProgrammed
 * and countBytesSent add to the file in progress. settleFiles and noteVerdict turn those counters
 * into a result word per file. snapshot returns the record at any point, and snapshotAsEnded
 * returns it as it would read once settled, without settling the book. The cases cover downloads,
 * an abort, a file planned twice and each verify verdict.
 */
#include "job/JobRecordBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::test {
namespace {

RecordedFile listed(const std::string& kind, const std::string& path)
{
    RecordedFile file;
    file.kind = kind;
    // The name is the path after its last slash, so /w/a.bin gives a.bin. Without a slash, rfind
    // gives npos, npos + 1 wraps to 0, and the whole path becomes the name.
    file.name = path.substr(path.rfind('/') + 1);
    file.path = path;
    return file;
}

// The book starts with the files a job plans, in sending order.
void plan(JobRecordBook& book, const std::vector<RecordedFile>& files)
{
    // Only the files are set; the rest of the record keeps its defaults.
    JobRecord record;
    record.files = files;
    book.begin(record);
}

std::vector<std::string> resultsOf(const JobRecord& record)
{
    std::vector<std::string> results;
    for (const RecordedFile& file : record.files)
        results.push_back(file.result);
    return results;
}

void sendSectors(JobRecordBook& book, int sectors, std::uint64_t bytesEach)
{
    // Each sector counts as programmed and adds bytesEach to the file in progress, so 2 sectors of
    // 4096 give 2 sectors and 8192 bytes.
    for (int i = 0; i < sectors; ++i) {
        book.countSectorProgrammed();
        book.countBytesSent(bytesEach);
    }
}

TEST(JobRecordBook, CountsEachFilesSectorsAndBytesAndNamesWhatBecameOfIt)
{
    JobRecordBook book;
    plan(book, {listed("e2p", "/w/p.e2p"), listed("bin", "/w/a.bin"), listed("bin", "/w/b.bin"),
                listed("nand", "/w/n.wpb"), listed("fdi", "/w/cus.fdi")});
    book.startFile("e2p", "/w/p.e2p");
    // p.e2p sends 300 bytes but no sector, and still reads programmed below.
    book.countBytesSent(300);
    book.fileSent();
    book.startFile("bin", "/w/a.bin");
    sendSectors(book, 2, 4096);
    book.fileSent();
    book.startFile("bin", "/w/b.bin"); // every sector held its bytes already
    // Sent with neither sectors nor bytes, b.bin reads unchanged.
    book.fileSent();
    book.startFile("nand", "/w/n.wpb");
    book.countBytesSent(1000);
    // Seen while it runs: the current file's counters, and no result yet.
    const JobRecord running = book.snapshot();
    EXPECT_EQ(running.files[3].bytesSent, 1000u);
    EXPECT_EQ(running.files[3].result, "not reached");

    // Settling without an abort turns the file in progress into failed; the one never started
    // stays not reached.
    book.settleFiles(false);
    const JobRecord record = book.snapshot();
    EXPECT_EQ(resultsOf(record),
              (std::vector<std::string>{"programmed", "programmed", "unchanged", "failed", "not reached"}));
    EXPECT_EQ(record.files[0].bytesSent, 300u);
    EXPECT_EQ(record.files[0].sectorsProgrammed, 0u);
    EXPECT_EQ(record.files[1].bytesSent, 8192u);
    EXPECT_EQ(record.files[1].sectorsProgrammed, 2u);
    EXPECT_EQ(record.files[2].bytesSent, 0u);
    // The record's sector total equals a.bin's 2, the only sectors counted.
    EXPECT_EQ(record.sectorsProgrammed, 2u);
}

TEST(JobRecordBook, AnAbortOnAFileSaysSoAndAFileListedTwiceGetsTwoResults)
{
    JobRecordBook book;
    // The same kind and path are planned twice, and each startFile reaches its own entry, so the
    // two results stay apart.
    plan(book, {listed("bin", "/w/a.bin"), listed("bin", "/w/a.bin")});
    book.startFile("bin", "/w/a.bin");
    sendSectors(book, 1, 10);
    book.fileSent();
    book.startFile("bin", "/w/a.bin");
    // A run given up on before it ended reads the same as one that settled.
    EXPECT_EQ(resultsOf(book.snapshotAsEnded(true)), (std::vector<std::string>{"programmed", "aborted"}));
    // snapshotAsEnded left the book as it was: the plain snapshot still shows not reached for the
    // unsettled file.
    EXPECT_EQ(resultsOf(book.snapshot()), (std::vector<std::string>{"programmed", "not reached"}));
    // Settling with an abort marks the file in progress aborted rather than failed.
    book.settleFiles(true);
    EXPECT_EQ(resultsOf(book.snapshot()), (std::vector<std::string>{"programmed", "aborted"}));
}

TEST(JobRecordBook, TheVerifysFindingStandsOverTheDownloadsButForAFileItCannotReadBack)
{
    struct Case {
        VerifyResult verdict;
        bool downloaded;
        std::string result;
    };
    // After a download, the verdict names the result, except NoReadBack, which leaves programmed.
    // Without a download, NoReadBack reads not verified.
    const std::vector<Case> cases = {
        {VerifyResult::Verified, true, "verified"},     {VerifyResult::Differs, true, "differs"},
        {VerifyResult::Failed, true, "failed"},         {VerifyResult::Overwritten, true, "overwritten"},
        {VerifyResult::NoReadBack, true, "programmed"}, {VerifyResult::NoReadBack, false, "not verified"},
        {VerifyResult::Verified, false, "verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(verifyResultName(c.verdict)) + (c.downloaded ? " after a download" : " alone"));
        JobRecordBook book;
        plan(book, {listed("bin", "/w/a.bin")});
        if (c.downloaded) {
            book.startFile("bin", "/w/a.bin");
            sendSectors(book, 1, 10);
            book.fileSent();
        }
        FileVerdict verdict{"a.bin", c.verdict};
        // Only a Differs verdict carries differing sectors here. The others keep an empty list,
        // and the record must match it either way.
        if (c.verdict == VerifyResult::Differs)
            verdict.differingSectors = {0x10000};
        // The last argument lists files sent later; the record keeps them only for an Overwritten
        // verdict.
        book.noteVerdict("bin", "/w/a.bin", verdict, {"later.bin"});
        const RecordedFile file = book.snapshot().files.front();
        EXPECT_EQ(file.result, c.result);
        EXPECT_EQ(file.sectorsProgrammed, c.downloaded ? 1u : 0u) << "what the download did stays";
        EXPECT_EQ(file.differingSectors, verdict.differingSectors);
        EXPECT_EQ(file.overwrittenBy, c.verdict == VerifyResult::Overwritten ? std::vector<std::string>{"later.bin"}
                                                                             : std::vector<std::string>{});
    }
}

} // namespace
} // namespace quor::test
