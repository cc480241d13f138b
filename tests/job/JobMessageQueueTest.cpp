/*
 * Tests JobMessageQueue, the queue that carries a job's reports to the front-end. A push returns
 * true only when it wakes the front-end. A progress report merges into the last waiting message
 * when that message is an unsent progress of the same run. take hands messages out in order,
 * either all of them or in batches. The helpers build reports for a run and reduce a taken batch
 * to short words, so each expected sequence reads as a list. The last test drives the queue from a
 * worker thread against a slow taker, to check that merging keeps the queue short.
 */
#include "job/JobMessageQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// Builds an unsent progress report of the given percent for a run, leaving the text and the
// remaining fields empty.
JobMessage progress(int percent, std::uint64_t run = 1)
{
    return JobMessage{WM_JOB_REPORT, REPORT_PROGRESS, percent, {}, run, {}};
}

// A status report carries its text with value 0 and, like progress, belongs to run 1 unless told
// otherwise.
JobMessage status(const std::string& text, std::uint64_t run = 1)
{
    return JobMessage{WM_JOB_REPORT, REPORT_STATUS, 0, text, run, {}};
}

// What a taken batch says, one short word per message.
std::vector<std::string> described(const std::deque<JobMessage>& messages)
{
    // Progress reads as p<value>, with @<run> added only for runs other than 1, so progress(5, 2)
    // reads p5@2. Any other report reads as its text.
    std::vector<std::string> words;
    for (const JobMessage& m : messages) {
        // The finished check comes first, so a finished message reads "finished" whatever its kind
        // holds.
        if (m.message == WM_JOB_FINISHED)
            words.push_back("finished");
        else if (m.kind == REPORT_PROGRESS)
            words.push_back("p" + std::to_string(m.value) + (m.run != 1 ? "@" + std::to_string(m.run) : ""));
        else
            words.push_back(m.text);
    }
    return words;
}

TEST(JobMessageQueue, ProgressMergesOnlyIntoAWaitingProgressOfItsRun)
{
    // Traced: p2 replaces p1 at the tail. The status stops merging, so p3 waits on its own and p4
    // replaces it. p5 of run 2 does not join p4 of run 1. p0 stays apart because the tail is then
    // a finished message.
    JobMessageQueue queue;
    EXPECT_TRUE(queue.push(progress(1))) << "the first message wakes the front-end";
    EXPECT_FALSE(queue.push(progress(2)));
    queue.push(status("Downloading x.bin ..."));
    queue.push(progress(3));
    queue.push(progress(4));
    queue.push(progress(5, 2));
    queue.push(JobMessage{WM_JOB_FINISHED, 0, 0, {}, 1, {}});
    queue.push(progress(0));

    EXPECT_THAT(described(queue.take()),
                ::testing::ElementsAre("p2", "Downloading x.bin ...", "p4", "p5@2", "finished", "p0"));
    // take emptied the queue, so this push is again the first one waiting and returns true.
    EXPECT_TRUE(queue.push(progress(6))) << "an emptied queue wakes the front-end again";
}

TEST(JobMessageQueue, ASentReportIsNeverMergedAwayAndClearReleasesItsSender)
{
    JobMessageQueue queue;
    int released = 0;
    JobMessage sent = progress(7);
    // The reply token makes this a sent report whose sender waits; the callback counts how often
    // it is released.
    sent.reply = ReplyToken([&] { ++released; });
    queue.push(std::move(sent));
    // p8 does not merge into the sent p7, so two messages wait.
    queue.push(progress(8));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(released, 0);
    // clear drops both messages and releases the sent one's sender exactly once.
    queue.clear();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(queue.empty());
}

TEST(JobMessageQueue, BatchesKeepTheOrder)
{
    JobMessageQueue queue;
    for (const char* text : {"a", "b", "c", "d", "e"})
        queue.push(status(text));
    // take(n) hands out at most n messages from the front. The third batch holds the single one
    // left, and a fourth batch is empty rather than an error.
    EXPECT_THAT(described(queue.take(2)), ::testing::ElementsAre("a", "b"));
    EXPECT_THAT(described(queue.take(2)), ::testing::ElementsAre("c", "d"));
    EXPECT_THAT(described(queue.take(2)), ::testing::ElementsAre("e"));
    EXPECT_TRUE(queue.take(2).empty());
}

// A worker that reports far faster than the front-end takes: the queue stays as long as the
// texts between progress reports, and the last value still arrives.
TEST(JobMessageQueue, StaysShortBehindASlowFrontEnd)
{
    JobMessageQueue queue;
    // Each push is a progress of i % 101. Every 20000th push is followed by a status, ten in all,
    // named file 1 to file 10.
    constexpr int kReports = 200000;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        for (int i = 1; i <= kReports; ++i) {
            queue.push(progress(i % 101));
            if (i % 20000 == 0)
                queue.push(status("file " + std::to_string(i / 20000)));
        }
        done = true;
    });
    std::size_t longest = 0;
    std::vector<std::string> seen;
    // done is read before the batch is taken. A worker that finishes after this read still gets
    // one more round before the loop can end, so no message is left behind.
    for (;;) {
        longest = std::max(longest, queue.size());
        const bool finished = done;
        for (const std::string& word : described(queue.take(4)))
            seen.push_back(word);
        if (finished && queue.empty())
            break;
        std::this_thread::sleep_for(1ms);
    }
    worker.join();
    // With merging, at most one progress can wait before each of the ten statuses, plus one after
    // the last: 2 * 10 + 1 = 21.
    EXPECT_LE(longest, 2u * (kReports / 20000) + 1);
    ASSERT_FALSE(seen.empty());
    // The final push is i = 200000, whose progress p20 (200000 % 101) comes before the status, so
    // the last word is file 10.
    EXPECT_EQ(seen.back(), "file 10");
    // A status is taken exactly once: it is neither merged away nor repeated.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "file 5"), 1);
}

} // namespace
} // namespace quor::test
