/*
 * Records each delivered JobMessage under one mutex, from any thread, and wakes every waiter
 * through one condition variable that deliver notifies after each message. deliver also stores
 * flash information reports into the store and the shared flash values. While holding is on, it
 * keeps the reply tokens of sent reports, so their senders stay blocked until
 * holdSentReports(false), releaseHeldReports or destruction drops them. The query methods work on
 * a copy of the recorded list or scan it under the lock, so each result is a snapshot taken at the
 * time of the call.
 */
#include "support/jobs/RecordingWindow.h"

#include <algorithm>
#include <utility>

namespace quor::test {

// A null pointer is replaced by a fresh FlashValues, so flash_ is never null and deliver can
// dereference it without a check.
RecordingWindow::RecordingWindow(std::shared_ptr<FlashValues> flash)
    : flash_(flash ? std::move(flash) : std::make_shared<FlashValues>())
{
}

RecordingWindow::~RecordingWindow()
{
    // Dropping the held tokens here answers them, so no sender keeps waiting on a window that is
    // being destroyed.
    releaseHeldReports();
}

bool RecordingWindow::exists() const
{
    std::lock_guard lock(mutex_);
    return exists_;
}

bool RecordingWindow::deliver(JobMessage message)
{
    // These are declared outside the locked block so that the observer runs after the mutex is
    // released; an observer that calls back into the window, such as messages(), would otherwise
    // deadlock on the non-recursive mutex.
    std::function<void(const RecordedMessage&)> observer;
    RecordedMessage recorded;
    {
        std::lock_guard lock(mutex_);
        // The text is stored before the message is recorded and waiters are woken, so a test that
        // sees the report already finds its values through flashInfoValue and flashValues.
        if (message.message == WM_JOB_REPORT && message.kind == REPORT_FLASH_INFO)
            store_.storeFlashInfo(message.text, *flash_);
        // Whether the sender waits is read before the reply may be moved out below.
        const bool sent = message.reply.awaited();
        recorded = RecordedMessage{message.message,
                                   message.kind,
                                   message.value,
                                   message.text,
                                   message.run,
                                   sent,
                                   std::chrono::steady_clock::now(),
                                   message.verdict};
        messages_.push_back(recorded);
        // A reply is kept only when the sender awaits it and holding is on; otherwise it stays in
        // message.
        if (sent && holding_)
            held_.push_back(std::move(message.reply));
        // The observer is copied under the lock, so a concurrent setObserver cannot replace it
        // while it runs.
        observer = observer_;
        // Every recorded message wakes all waiters, and each one rechecks its own predicate.
        changed_.notify_all();
    }
    if (observer)
        observer(recorded);
    return true; // an unheld reply is answered as the message goes out of scope
}

void RecordingWindow::setObserver(std::function<void(const RecordedMessage&)> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void RecordingWindow::setExists(bool exists)
{
    std::lock_guard lock(mutex_);
    exists_ = exists;
}

void RecordingWindow::holdSentReports(bool on)
{
    {
        std::lock_guard lock(mutex_);
        holding_ = on;
    }
    // The release runs after the lock is dropped, because releaseHeldReports takes the same mutex
    // itself.
    if (!on)
        releaseHeldReports();
}

void RecordingWindow::releaseHeldReports()
{
    std::vector<ReplyToken> released;
    {
        std::lock_guard lock(mutex_);
        // The swap empties held_ under the lock; the tokens are destroyed only when released
        // leaves scope, after the mutex is unlocked.
        released.swap(held_);
    }
    // Destroying the tokens answers them.
}

bool RecordingWindow::waitForHeldReport(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns the predicate's last value, so it is true whenever a reply
    // is held when the wait ends, even at the timeout.
    return changed_.wait_for(lock, timeout, [this] { return !held_.empty(); });
}

std::string RecordingWindow::flashInfoValue(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return store_.flashInfoValue(key);
}

std::vector<RecordedMessage> RecordingWindow::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::size_t RecordingWindow::messageCount() const
{
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::vector<std::string> RecordingWindow::statuses() const
{
    std::vector<std::string> texts;
    // Iterating over the copy from messages() keeps the lock only for the copy, not for the
    // filtering.
    for (const RecordedMessage& m : messages())
        if (m.message == WM_JOB_REPORT && m.kind == REPORT_STATUS)
            texts.push_back(m.text);
    return texts;
}

std::vector<FileVerdict> RecordingWindow::verdicts() const
{
    std::vector<FileVerdict> found;
    for (const RecordedMessage& m : messages())
        if (m.message == WM_JOB_REPORT && m.kind == REPORT_VERIFY && m.verdict)
            found.push_back(*m.verdict);
    return found;
}

std::vector<int> RecordingWindow::progress() const
{
    std::vector<int> values;
    for (const RecordedMessage& m : messages())
        if (m.message == WM_JOB_REPORT && m.kind == REPORT_PROGRESS)
            values.push_back(m.value);
    return values;
}

std::string RecordingWindow::lastStatus() const
{
    const auto texts = statuses();
    return texts.empty() ? std::string() : texts.back();
}

std::vector<std::string> RecordingWindow::infoTexts(int kind) const
{
    std::vector<std::string> texts;
    for (const RecordedMessage& m : messages())
        if (m.message == WM_JOB_REPORT && m.kind == kind)
            texts.push_back(m.text);
    return texts;
}

int RecordingWindow::finishedCount() const
{
    std::lock_guard lock(mutex_);
    // The count includes duplicates, so a run that reports finished twice gives 2 here, while
    // finished() only checks for more than zero.
    return static_cast<int>(std::count_if(messages_.begin(), messages_.end(),
                                          [](const RecordedMessage& m) { return m.message == WM_JOB_FINISHED; }));
}

bool RecordingWindow::finished() const
{
    return finishedCount() > 0;
}

JobOutcome RecordingWindow::finishedOutcome() const
{
    std::lock_guard lock(mutex_);
    // The first WM_JOB_FINISHED wins, and its value field is read as the outcome.
    for (const RecordedMessage& m : messages_)
        if (m.message == WM_JOB_FINISHED)
            return static_cast<JobOutcome>(m.value);
    return JobOutcome::NotRun;
}

bool RecordingWindow::waitFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] {
        return std::any_of(messages_.begin(), messages_.end(),
                           [](const RecordedMessage& m) { return m.message == WM_JOB_FINISHED; });
    });
}

bool RecordingWindow::waitForStatus(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(messages_.begin(), messages_.end(), [&](const RecordedMessage& m) {
            return m.message == WM_JOB_REPORT && m.kind == REPORT_STATUS && m.text == text;
        });
    });
}

bool RecordingWindow::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // A count of 0 is already satisfied, so the call returns true at once.
    return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

} // namespace quor::test
