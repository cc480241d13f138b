/*
 * Tests JobLog, which turns job messages into timestamped lines, and JobLogWindow, which passes
 * each message to an inner JobWindow and logs it. The helpers build report, finished and verdict
 * messages, and a settable clock fixes the times printed. The tests cover which message kinds make
 * lines and their wording, where link trouble is placed and how it is indented, and filling from
 * several threads up to a bound. They also check that only messages an attached window accepts are
 * logged.
 */
#include "job/JobLog.h"

#include "job/JobLogWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace quor::test {
namespace {

using ::testing::HasSubstr;

// 10:20:30 local time, whatever the machine's zone, so that the log's times read back as set.
JobLog::Clock::time_point localTime(int hour, int minute, int second)
{
    // mktime reads these fields as local time, and tm_isdst = -1 lets it decide daylight saving
    // itself. The log therefore prints the hour, minute and second given here in any time zone.
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return JobLog::Clock::from_time_t(std::mktime(&local));
}

JobMessage report(int kind, std::string text = {}, int value = 0)
{
    return JobMessage{WM_JOB_REPORT, kind, value, std::move(text), 1, {}};
}

JobMessage finished(JobOutcome outcome, std::vector<std::string> warnings = {})
{
    return JobMessage{WM_JOB_FINISHED, 0, static_cast<int>(outcome), {}, 1, {}, std::move(warnings)};
}

JobMessage verdict(FileVerdict found)
{
    JobMessage message = report(REPORT_VERIFY);
    message.verdict = std::move(found);
    return message;
}

TEST(JobLog, KeepsEveryTextOfARunWithItsTimeAndNoProgress)
{
    JobLog log;
    int second = 0;
    // Each clock read is one second later, so the five lines run from 10:20:30 to 10:20:34.
    // Progress and flash info make no line and use up no second.
    log.setClock([&] { return localTime(10, 20, 30 + second++); });
    log.take(report(REPORT_STATUS, "Downloading a.bin ..."));
    log.take(report(REPORT_PROGRESS, {}, 50));
    log.take(report(REPORT_FLASH_INFO, "FLASH_NAME:x\n"));
    log.take(report(REPORT_NAND_INFO, "K9F1G08"));
    log.take(verdict({"a.bin", VerifyResult::Differs, {0x20000, 0x40000}}));
    log.take(finished(JobOutcome::Completed, {"Erase CUSTOM AREA fails"}));

    // Six messages give five lines. The warning comes as its own line, before the ending that says
    // the job completed with warnings.
    EXPECT_EQ(log.text(), "10:20:30  Downloading a.bin ...\n"
                          "10:20:31  NAND device: K9F1G08\n"
                          "10:20:32  verify: a.bin differs (differing sectors 0x00020000, 0x00040000)\n"
                          "10:20:33  warning: Erase CUSTOM AREA fails\n"
                          "10:20:34  Job completed with warnings\n");

    const std::uint64_t before = log.revision();
    log.clear();
    EXPECT_EQ(log.text(), "");
    // Clearing also raises the revision, so a view comparing revisions sees the change.
    EXPECT_GT(log.revision(), before) << "a view must see that the log changed";
}

TEST(JobLog, VerdictsNameTheFileAndEverySector)
{
    struct Case {
        FileVerdict verdict;
        const char* text;
    };
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i < 12; ++i)
        many.push_back(i * 0x10000);
    // One case per VerifyResult, each showing its wording, with a singular "sector" for one and
    // the reason text where one is given.
    const Case cases[] = {
        {{"a.bin", VerifyResult::Verified}, "a.bin is verified"},
        {{"a.bin", VerifyResult::Differs, {0x00010000}}, "a.bin differs (differing sector 0x00010000)"},
        {{"a.bin", VerifyResult::Failed, {0x20000}, "Fails to read back"},
         "a.bin failed: Fails to read back (differing sector 0x00020000)"},
        {{"p.e2p", VerifyResult::NoReadBack, {}, "EEPROM parameters"}, "p.e2p cannot be read back (EEPROM parameters)"},
        {{"a.bin", VerifyResult::Overwritten, {}, {}, {"b.bin", "c.fdi"}}, "a.bin is overwritten by b.bin, c.fdi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdictLogText(c.verdict), c.text);
    // The status line names a few sectors; the log names all of them.
    const std::string all = verdictLogText({"big.bin", VerifyResult::Differs, many});
    EXPECT_THAT(all, HasSubstr("0x00000000, 0x00010000"));
    EXPECT_THAT(all, HasSubstr(", 0x000B0000)"));
}

TEST(JobLog, TheLinksTroubleReadsBeforeTheJobsEndAndIndentsItsLines)
{
    JobLog log;
    log.setClock([] { return localTime(9, 5, 7); });
    log.take(report(REPORT_STATUS, "Can't Open Device. Check Your USB Connection"));
    log.take(finished(JobOutcome::Failed));
    // Noted after the job finished, the link trouble still lands before "Job failed", as
    // entries[1] of three. Its further lines are indented by ten spaces, the width of "09:05:07
    // ".
    log.noteLinkTrouble({OpenFailureKind::Busy, "/dev/bus/usb/001/004: LIBUSB_ERROR_BUSY"}, false,
                        std::chrono::seconds(0));

    const std::vector<JobLogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].kind, JobLogEntry::Kind::Link);
    EXPECT_EQ(entries[2].text, "Job failed");
    EXPECT_THAT(log.text(), HasSubstr("09:05:07  The handset did not open: the handset is busy"));
    EXPECT_THAT(log.text(), HasSubstr("LIBUSB_ERROR_BUSY"));
    EXPECT_THAT(log.text(), HasSubstr("\n          Close the program that uses it")) << "under the time";

    JobLog silent;
    silent.take(finished(JobOutcome::Failed));
    // True with 30 s reports a stall; false with no open failure must add no entry.
    silent.noteLinkTrouble({}, true, std::chrono::seconds(30));
    EXPECT_THAT(silent.entries().front().text, HasSubstr("no transfer completed for 30 s"));
    silent.clear();
    silent.noteLinkTrouble({}, false, std::chrono::seconds(30));
    EXPECT_TRUE(silent.entries().empty()) << "a link without trouble says nothing";
}

TEST(JobLog, FillsFromSeveralThreadsAndDropsTheOldestPastItsBound)
{
    JobLog log;
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&log, t] {
            for (int i = 0; i < kEach; ++i)
                log.take(report(REPORT_STATUS, std::to_string(t) + ":" + std::to_string(i)));
        });
    // The revision rises with each take, so this loop keeps reading text while the 12000 messages
    // arrive.
    while (log.revision() < kThreads * kEach)
        (void)log.text(); // reading while the workers write
    for (std::thread& worker : workers)
        worker.join();

    const std::vector<JobLogEntry> entries = log.entries();
    // At most kMaxEntries are kept, but more than nine tenths of it. The first line counts the
    // dropped ones: 12000 minus those kept.
    EXPECT_LE(entries.size(), JobLog::kMaxEntries);
    EXPECT_GT(entries.size(), JobLog::kMaxEntries - JobLog::kMaxEntries / 10);
    EXPECT_THAT(log.text(), ::testing::StartsWith("(" + std::to_string(kThreads * kEach - entries.size()) +
                                                  " earlier lines dropped)\n"));
}

// Records each delivered text and reports existence from `attached`.
class FakeWindow : public JobWindow {
public:
    bool exists() const override { return attached; }
    bool deliver(JobMessage message) override
    {
        texts.push_back(message.text);
        return true;
    }
    bool attached = true;
    std::vector<std::string> texts;
};

TEST(JobLogWindow, LogsWhatPassesToAnAttachedWindowOnly)
{
    FakeWindow inner;
    auto log = std::make_shared<JobLog>();
    JobLogWindow window(inner, log);
    EXPECT_TRUE(window.deliver(report(REPORT_STATUS, "one")));
    inner.attached = false;
    EXPECT_FALSE(window.exists());
    // Once the inner window is detached, delivery fails and nothing is logged, so the log keeps
    // only "one".
    EXPECT_FALSE(window.deliver(report(REPORT_STATUS, "two")));
    EXPECT_EQ(inner.texts, std::vector<std::string>{"one"});
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries().front().text, "one");
}

} // namespace
} // namespace quor::test
