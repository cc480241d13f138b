// The fault matrix: every fault the simulated handset can inject, at every step of a full job.
// One row per case: where the fault is armed (the status text that opens the step, so that
// the fault's counts start with it), the fault, and how the job must end. Every job ends by
// itself within a bound, with its outcome and last text as the row says, except a stalled
// transfer, which only an abort ends; none leaves a file behind or floods its trace; and a
// clean job afterwards leaves flash, EEPROM and NAND exactly as a clean job on a fresh handset
// does.
//
// To add a case: add a row. A fault armed on a text that a step posts before its first
// transfer hits that transfer first; counts (N-th command, N bytes) start at the arming.

#include "FullJob.h"
#include "engine/DownloadJob.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// ByItself rows must finish unaided within kBound. OnlyByAbort rows must still be running half a
// second after arming and end only through requestAbort and the stop that follows.
enum class Ends { ByItself, OnlyByAbort };

// One table row. The step and fault names make the test name and the printed parameter; lastText
// and warnings are checked only for rows that end by themselves.
struct FaultCase {
    const char* step;
    const char* fault;
    EraseKind erase;
    std::string armedAt; // the status text (or its start) that arms the fault
    HandsetFaults faults;
    JobOutcome outcome;
    std::string lastText; // "<dir>" stands for the working folder
    Ends ends = Ends::ByItself;
    std::vector<std::string> warnings = {}; // what the job's end lists as refused on the way
};

// gtest finds this overload by argument lookup and prints "step: fault" for a failing row instead
// of the struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.step << ": " << c.fault;
}

// The warning of an upload whose first read failed: no file is left under its name.
std::string uploadStopped(const std::string& why)
{
    // Keeps the "<dir>" placeholder; withFolder swaps in the real folder when the row is checked.
    return "Upload into <dir>/upload.bin failed: the handset " + why +
           " at 0x00001000; nothing was read, so no file is left";
}

// --- Faults ---------------------------------------------------------------------------------

constexpr std::uint32_t kEvery = 1000000; // more than a job has

// With a count of kEvery, every transfer after the arming meets the fault, so no retry can get
// past it.
HandsetFaults notReady()
{
    HandsetFaults f;
    f.notReady = kEvery;
    return f;
}
HandsetFaults resend()
{
    HandsetFaults f;
    f.resend = kEvery;
    return f;
}
HandsetFaults droppedAfter(std::uint64_t bytes)
{
    HandsetFaults f;
    f.disconnectAfterBytes = bytes;
    return f;
}
// A drop after the first byte breaks the very first transfer after the arming.
HandsetFaults dropped()
{
    return droppedAfter(1);
}
HandsetFaults stalled()
{
    HandsetFaults f;
    f.stallTransfer = 1;
    return f;
}
// Most rows take the default status 1 and count 0; the rows that need another answer or a count of
// 1 pass their own.
HandsetFaults refused(std::uint8_t code, std::uint8_t status = 1, std::uint32_t count = 0)
{
    HandsetFaults f;
    f.commandStatus = {{code, status, count, 0}};
    return f;
}
// Takes a pointer to any std::uint32_t member of HandsetFaults and sets that knob to 1, so a row
// can name a one-off fault without its own helper.
HandsetFaults with(std::uint32_t HandsetFaults::*knob)
{
    HandsetFaults f;
    f.*knob = 1;
    return f;
}

// --- The table ------------------------------------------------------------------------------

constexpr auto Areas = EraseKind::Areas;
constexpr auto Whole = EraseKind::WholeFlash;
constexpr auto Completed = JobOutcome::Completed;
constexpr auto Failed = JobOutcome::Failed;
constexpr auto Aborted = JobOutcome::Aborted;
// The last status of a full job that went through, which rows whose fault the job survives must
// also end on.
const std::string kDone = FullJobFolder::kLastText;
// In the whole-erase rows a transport fault makes the erase start fail, which only warns. The job
// goes on and the parameters step is the next to meet the fault and fail with this text.
const std::string kParamsFail = "While parsing <dir>/batt.e2p, at line 2, There's an error on communication";
// The warning of the flash management rows whose fault does not stop the job at that step.
const std::string kFmsWarning = "FMS Initialization Fails (answer 1)";
const std::string kEraseWarning = "Erase whole flash fails";

const std::vector<FaultCase>& faultMatrix()
{
    // Built once on first use and returned by reference, so ValuesIn and every row refer to the
    // same table.
    static const std::vector<FaultCase> rows = {
        // step, fault, erase, armed at, faults, outcome, last text[, ends]
        {"boot", "not ready", Areas, "Downloading Bootstrap...", notReady(), Failed, "Bootstrap Send fails"},
        {"boot", "resend", Areas, "Downloading Bootstrap...", resend(), Failed, "Bootstrap Send fails"},
        {"boot", "dropped", Areas, "Downloading Bootstrap...", dropped(), Failed, "Bootstrap Send fails"},
        {"boot", "stalled", Areas, "Downloading Bootstrap...", stalled(), Aborted, "", Ends::OnlyByAbort},
        {"boot", "downloader dropped", Areas, "Downloading Downloader Binary...", dropped(), Failed,
         "Downloader send fails"},

        {"flash information", "refused", Areas, "getting the information of flash device...", refused(1), Failed,
         "getting the information of flash device fails"},
        {"flash information", "not ready", Areas, "getting the information of flash device...", notReady(), Failed,
         "getting the information of flash device fails"},
        {"flash information", "resend", Areas, "getting the information of flash device...", resend(), Failed,
         "getting the information of flash device fails"},
        {"flash information", "dropped", Areas, "getting the information of flash device...", dropped(), Failed,
         "getting the information of flash device fails"},
        {"flash information", "stalled", Areas, "getting the information of flash device...", stalled(), Aborted, "",
         Ends::OnlyByAbort},
        {"flash information", "oversized length", Areas, "getting the information of flash device...",
         with(&HandsetFaults::oversizedResponseLength), Completed, kDone},

        {"upload",
         "refused",
         Areas,
         "Uploading flash ...",
         refused(10),
         Failed,
         "Fails to upload",
         Ends::ByItself,
         {uploadStopped("did not accept the read of the 32768 bytes")}},
        {"upload",
         "not ready",
         Areas,
         "Uploading flash ...",
         notReady(),
         Failed,
         "Fails to upload",
         Ends::ByItself,
         {uploadStopped("did not accept the read of the 32768 bytes")}},
        {"upload",
         "resend",
         Areas,
         "Uploading flash ...",
         resend(),
         Failed,
         "Fails to upload",
         Ends::ByItself,
         {uploadStopped("did not accept the read of the 32768 bytes")}},
        {"upload",
         "dropped",
         Areas,
         "Uploading flash ...",
         dropped(),
         Failed,
         "Fails to upload",
         Ends::ByItself,
         {uploadStopped("did not accept the read of the 32768 bytes")}},
        {"upload", "stalled", Areas, "Uploading flash ...", stalled(), Aborted, "", Ends::OnlyByAbort},
        {"upload",
         "short read",
         Areas,
         "Uploading flash ...",
         with(&HandsetFaults::shortFlashRead),
         Failed,
         "Fails to upload",
         Ends::ByItself,
         {uploadStopped("returned 32000 of the 32768 bytes")}},
        {"upload",
         "oversized length",
         Areas,
         "Uploading flash ...",
         with(&HandsetFaults::oversizedResponseLength),
         Failed,
         "Fails to upload",
         Ends::ByItself,
         {uploadStopped("returned 2147483648 of the 32768 bytes")}},

        // Flash management goes on unless refused with 5; the next step then meets the fault.
        {"flash management", "refused with 5", Areas, "flash data is uploaded successfully", refused(18, 5, 1), Failed,
         "FMS Initialization Fails"},
        {"flash management",
         "refused",
         Areas,
         "flash data is uploaded successfully",
         refused(18),
         Completed,
         kDone,
         Ends::ByItself,
         {kFmsWarning, "flash.wpb: finalize command 18 fails (answer 1)"}},
        {"flash management",
         "not ready",
         Areas,
         "flash data is uploaded successfully",
         notReady(),
         Failed,
         "Erase OBJECTS AREA fails",
         Ends::ByItself,
         {kFmsWarning}},
        {"flash management",
         "resend",
         Areas,
         "flash data is uploaded successfully",
         resend(),
         Failed,
         "Erase OBJECTS AREA fails",
         Ends::ByItself,
         {kFmsWarning}},
        {"flash management",
         "dropped",
         Areas,
         "flash data is uploaded successfully",
         dropped(),
         Failed,
         "Erase OBJECTS AREA fails",
         Ends::ByItself,
         {kFmsWarning}},
        {"flash management", "stalled", Areas, "flash data is uploaded successfully", stalled(), Aborted, "",
         Ends::OnlyByAbort},

        {"area erase", "query refused", Areas, "flash data is uploaded successfully", refused(11), Failed,
         "Erase OBJECTS AREA fails"},
        {"area erase", "start refused", Areas, "Erasing OBJECTS AREA", refused(4), Failed, "Erase OBJECTS AREA fails"},
        {"area erase", "poll refused", Areas, "Erasing CUSTOM AREA", refused(5, 7, 1), Failed,
         "Erase CUSTOM AREA fails"},
        {"area erase", "not ready", Areas, "Erasing OBJECTS AREA", notReady(), Failed, "Erase OBJECTS AREA fails"},
        {"area erase", "resend", Areas, "Erasing OBJECTS AREA", resend(), Failed, "Erase OBJECTS AREA fails"},
        {"area erase", "dropped", Areas, "Erasing CUSTOM AREA", dropped(), Failed, "Erase CUSTOM AREA fails"},
        {"area erase", "stalled", Areas, "Erasing OBJECTS AREA", stalled(), Aborted, "", Ends::OnlyByAbort},
        {"area erase", "oversized length", Areas, "flash data is uploaded successfully",
         with(&HandsetFaults::oversizedResponseLength), Completed, kDone},

        // A refused start leaves the flash as it is and the job goes on.
        {"whole erase",
         "start refused",
         Whole,
         "Erasing Whole Flash ...",
         refused(2),
         Completed,
         kDone,
         Ends::ByItself,
         {kEraseWarning}},
        {"whole erase", "poll refused", Whole, "Erasing Whole Flash ...", refused(3, 7, 1), Failed,
         "Erase whole flash fails"},
        {"whole erase",
         "not ready",
         Whole,
         "Erasing Whole Flash ...",
         notReady(),
         Failed,
         kParamsFail,
         Ends::ByItself,
         {kEraseWarning}},
        {"whole erase",
         "resend",
         Whole,
         "Erasing Whole Flash ...",
         resend(),
         Failed,
         kParamsFail,
         Ends::ByItself,
         {kEraseWarning}},
        {"whole erase",
         "dropped",
         Whole,
         "Erasing Whole Flash ...",
         dropped(),
         Failed,
         kParamsFail,
         Ends::ByItself,
         {kEraseWarning}},
        {"whole erase", "stalled", Whole, "Erasing Whole Flash ...", stalled(), Aborted, "", Ends::OnlyByAbort},

        {"parameters", "refused", Areas, "Downloading batt.e2p ...", refused(17), Failed, kParamsFail},
        {"parameters", "not ready", Areas, "Downloading batt.e2p ...", notReady(), Failed, kParamsFail},
        {"parameters", "resend", Areas, "Downloading batt.e2p ...", resend(), Failed, kParamsFail},
        {"parameters", "dropped", Areas, "Downloading batt.e2p ...", dropped(), Failed, kParamsFail},
        {"parameters", "stalled", Areas, "Downloading batt.e2p ...", stalled(), Aborted, "", Ends::OnlyByAbort},

        {"binaries", "select refused", Areas, "Downloading flash.wpb ...", refused(6), Failed,
         "Fails To download flash.wpb"},
        {"binaries", "read refused", Areas, "Downloading flash.wpb ...", refused(8, 7), Failed,
         "Fails To download flash.wpb"},
        {"binaries", "data refused", Areas, "Downloading flash.wpb ...", refused(9, 15), Failed,
         "Fails To download flash.wpb"},
        {"binaries",
         "finalize refused",
         Areas,
         "Finalize binary download ...",
         refused(13),
         Completed,
         kDone,
         Ends::ByItself,
         {"flash.wpb: finalize command 13 fails (answer 1)"}},
        {"binaries", "not ready", Areas, "Downloading flash.wpb ...", notReady(), Failed,
         "Fails To download flash.wpb"},
        {"binaries", "resend", Areas, "Downloading flash.wpb ...", resend(), Failed, "Fails To download flash.wpb"},
        {"binaries", "dropped", Areas, "Downloading flash.wpb ...", dropped(), Failed, "Fails To download flash.wpb"},
        {"binaries", "dropped mid-image", Areas, "Downloading flash.wpb ...", droppedAfter(100000), Failed,
         "Fails To download flash.wpb"},
        {"binaries", "stalled", Areas, "Downloading flash.wpb ...", stalled(), Aborted, "", Ends::OnlyByAbort},
        {"binaries", "empty piece", Areas, "Downloading flash.wpb ...", with(&HandsetFaults::zeroSectorRead), Failed,
         "Fails To download flash.wpb"},
        {"binaries", "sector read too long", Areas, "Downloading flash.wpb ...",
         with(&HandsetFaults::oversizedSectorRead), Failed, "Fails To download flash.wpb"},
        {"binaries", "oversized length", Areas, "Downloading flash.wpb ...",
         with(&HandsetFaults::oversizedResponseLength), Failed, "Fails To download flash.wpb"},

        {"customization", "area query refused", Areas, "Initialize customization files download...", refused(11),
         Failed, "Fails to download a.cus"},
        {"customization", "select refused", Areas, "Downloading a.cus...", refused(6), Failed,
         "Fails to download a.cus"},
        {"customization", "not ready", Areas, "Initialize customization files download...", notReady(), Failed,
         "Fails to download a.cus"},
        {"customization", "resend", Areas, "Initialize customization files download...", resend(), Failed,
         "Fails to download a.cus"},
        {"customization", "dropped", Areas, "Downloading a.cus...", dropped(), Failed, "Fails to download a.cus"},
        {"customization", "stalled", Areas, "Downloading a.cus...", stalled(), Aborted, "", Ends::OnlyByAbort},
        {"customization", "empty piece", Areas, "Downloading a.cus...", with(&HandsetFaults::zeroSectorRead), Failed,
         "Fails to download a.cus"},

        {"FDI", "select refused", Areas, "Downloading sys.fdi ...", refused(6), Failed, "Fails To download sys.fdi"},
        {"FDI", "not ready", Areas, "Downloading sys.fdi ...", notReady(), Failed, "Fails To download sys.fdi"},
        {"FDI", "resend", Areas, "Downloading sys.fdi ...", resend(), Failed, "Fails To download sys.fdi"},
        {"FDI", "dropped", Areas, "Downloading sys.fdi ...", dropped(), Failed, "Fails To download sys.fdi"},
        {"FDI", "stalled", Areas, "Downloading sys.fdi ...", stalled(), Aborted, "", Ends::OnlyByAbort},
        {"FDI", "sector read too long", Areas, "Downloading sys.fdi ...", with(&HandsetFaults::oversizedSectorRead),
         Failed, "Fails To download sys.fdi"},

        {"NAND information", "refused", Areas, "sys.fdi is downloaded successfully", refused(19), Failed,
         "Fails to get Nand Device Info"},
        {"NAND information", "not ready", Areas, "sys.fdi is downloaded successfully", notReady(), Failed,
         "Fails to get Nand Device Info"},
        {"NAND information", "dropped", Areas, "sys.fdi is downloaded successfully", dropped(), Failed,
         "Fails to get Nand Device Info"},
        {"NAND information", "oversized length", Areas, "sys.fdi is downloaded successfully",
         with(&HandsetFaults::oversizedResponseLength), Completed, kDone},

        {"NAND", "init refused", Areas, "Initializing Nand Download ...", refused(15), Failed,
         "Fails to init Nand Device"},
        {"NAND", "data refused", Areas, "Initializing Nand Download ...", refused(16), Failed,
         "Fails to write on Nand Device"},
        {"NAND", "not ready", Areas, "Initializing Nand Download ...", notReady(), Failed, "Fails to init Nand Device"},
        {"NAND", "resend", Areas, "Initializing Nand Download ...", resend(), Failed, "Fails to init Nand Device"},
        {"NAND", "dropped", Areas, "Initializing Nand Download ...", dropped(), Failed, "Fails to init Nand Device"},
        {"NAND", "dropped mid-image", Areas, "Downloading nand.wpb ...", droppedAfter(40000), Failed,
         "Fails to write on Nand Device"},
        {"NAND", "stalled", Areas, "Initializing Nand Download ...", stalled(), Aborted, "", Ends::OnlyByAbort},
    };
    // Rows are grouped by step in the order a full job runs its steps.
    return rows;
}

// --- Running a row --------------------------------------------------------------------------

// Longer than any job here takes, even under ThreadSanitizer on a loaded machine.
constexpr auto kBound = 60s;
// A job's trace, however the handset fails, stays this short.
constexpr int kMaxTraceLines = 100;

// Replaces only the first "<dir>" (five characters) with the folder path; a text without the
// placeholder is returned as it is.
std::string withFolder(std::string text, const std::string& folder)
{
    const auto at = text.find("<dir>");
    return at == std::string::npos ? text : text.replace(at, 5, folder);
}

// The handset state a clean job leaves on a fresh handset, once per erase kind.
const HandsetState& cleanState(const FullJobFolder& folder, EraseKind erase)
{
    // The static map keeps each erase kind's reference state across rows, so the clean reference
    // job runs once per kind. The lock makes the check and the fill one step, and std::map keeps
    // the returned reference valid after later inserts.
    static std::map<EraseKind, HandsetState> states;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!states.count(erase)) {
        const auto handset = makeStrictHandset();
        const JobOptions options = folder.options(erase);
        RecordingWindow window;
        DownloadJob job(std::make_shared<SimulatorBus>(handset), window.flashValues());
        // The reference job's trace is thrown away; only its outcome and the handset state it
        // leaves matter.
        job.setDebugSink([](std::string_view) {});
        // A failure here is reported against the row that first needed this erase kind.
        EXPECT_EQ(runToEnd(job, &window, options, fastTiming(), kBound), JobOutcome::Completed) << window.lastStatus();
        EXPECT_TRUE(sawNoViolation(*handset));
        states[erase] = stateOf(*handset);
    }
    return states[erase];
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, EndsAsExpectedAndACleanJobRestoresTheHandset)
{
    const FaultCase& c = GetParam();
    FullJobFolder folder;
    const HandsetState& expected = cleanState(folder, c.erase);
    const auto handset = makeStrictHandset();
    // The faulted job and the clean job after it share this bus and handset, so the clean job
    // starts from whatever the fault left.
    const auto bus = std::make_shared<SimulatorBus>(handset);
    const JobOptions options = folder.options(c.erase);

    RecordingWindow window;
    std::atomic<bool> armed = false;
    // Arms on the first status starting with armedAt; rfind at position 0 is a prefix test.
    // exchange sets the faults only once even if the text comes again, and armed is atomic because
    // the test thread polls it while messages are posted.
    window.setObserver([&](const RecordedMessage& m) {
        if (m.kind == REPORT_STATUS && m.text.rfind(c.armedAt, 0) == 0 && !armed.exchange(true))
            handset->setFaults(c.faults);
    });
    // Counted atomically because the sink is fed by the job while the test thread reads the count
    // at the end.
    std::atomic<int> traceLines = 0;
    {
        DownloadJob job(bus, window.flashValues());
        job.setTiming(fastTiming());
        job.setDebugSink([&](std::string_view) { ++traceLines; });
        job.start(&window, options);
        if (c.ends == Ends::OnlyByAbort) {
            const auto deadline = std::chrono::steady_clock::now() + kBound;
            // Polls every 10 ms until the fault is armed, the job ends or kBound runs out,
            // whichever comes first.
            while (!armed && !job.waitFinished(10ms) && std::chrono::steady_clock::now() < deadline) {
            }
            ASSERT_TRUE(armed) << "the job never posted \"" << c.armedAt << '"';
            // A job still running 500 ms after the arming is taken as held by the stall rather
            // than merely slow.
            ASSERT_FALSE(job.waitFinished(500ms)) << "ended by itself on \"" << window.lastStatus() << '"';
            // A stalled worker cannot see the request; the stop that follows ends its transfer.
            job.requestAbort();
        }
        // Every row, stalled or not, must have ended within kBound by now.
        ASSERT_TRUE(job.waitFinished(kBound)) << "still running after \"" << window.lastStatus() << '"';
        EXPECT_TRUE(armed) << "the job never posted \"" << c.armedAt << '"';
        EXPECT_EQ(job.lastOutcome(), c.outcome);
        // Aborted rows post no last text of their own, so their texts and warnings are not
        // compared.
        if (c.ends == Ends::ByItself) {
            EXPECT_EQ(window.lastStatus(), withFolder(c.lastText, folder.folder().str()));
            // Exactly one end report, neither missing nor repeated by a failing step.
            EXPECT_EQ(window.finishedCount(), 1);
            std::vector<std::string> warnings;
            for (const std::string& warning : c.warnings)
                warnings.push_back(withFolder(warning, folder.folder().str()));
            // The warnings must match in content and order; a row with none expects an empty list.
            EXPECT_EQ(job.lastWarnings(), warnings);
        }
    }
    EXPECT_LE(traceLines, kMaxTraceLines);
    // No partial file, an upload for example, may stay in the folder after any fault.
    EXPECT_EQ(folder.leftovers(), std::vector<std::string>{});
    // Whatever the handset answered, the tool kept to the protocol.
    EXPECT_TRUE(sawNoViolation(*handset));

    // Clearing the faults lets a clean job on the same handset show whether the faulted one left
    // anything it cannot undo.
    handset->setFaults({});
    RecordingWindow after;
    DownloadJob clean(bus, after.flashValues());
    clean.setDebugSink([](std::string_view) {});
    ASSERT_EQ(runToEnd(clean, &after, options, fastTiming(), kBound), JobOutcome::Completed) << after.lastStatus();
    // The state must equal that of a clean job on a fresh handset of the same erase kind.
    EXPECT_TRUE(stateOf(*handset) == expected) << "the handset differs from a clean job's";
}

std::string rowName(const ::testing::TestParamInfo<FaultCase>& info)
{
    // gtest accepts only letters, digits and underscores in parameter names, so "flash
    // information" and "oversized length" become flash_information_oversized_length. Two rows with
    // the same step and fault would give the same name, which gtest rejects.
    std::string name = std::string(info.param.step) + "_" + info.param.fault;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// One test per table row, each named Row/ followed by its rowName.
INSTANTIATE_TEST_SUITE_P(Row, FaultMatrix, ::testing::ValuesIn(faultMatrix()), rowName);

} // namespace
} // namespace quor::test
