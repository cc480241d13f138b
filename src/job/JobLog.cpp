/*
 * Keeps a job's log as a mutex-guarded vector of timed entries: every public call takes the lock,
 * and each addition goes through addLocked, which stamps the time from the settable clock, trims
 * the oldest tenth once the cap is reached and bumps the revision. take turns worker messages into
 * entries, writing a finished job's warnings before its outcome line; noteLinkTrouble can later
 * slip its line ahead of that outcome. text renders the entries with local clock times.
 */
#include "job/JobLog.h"

#include "base/HexNumber.h"

#include <ctime>
#include <utility>

namespace quor {

namespace {

std::string clockTime(JobLog::Clock::time_point time)
{
    const std::time_t seconds = JobLog::Clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    // Names are separated by ", "; no names give an empty text.
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string outcomeText(JobOutcome outcome, bool warned)
{
    if (outcome == JobOutcome::Completed)
        return warned ? "Job completed with warnings" : "Job completed";
    // Completed adds "with warnings" when any warning came; every other outcome uses its name from
    // outcomeName.
    return std::string("Job ") + outcomeName(outcome);
}

const char* prefixOf(JobLogEntry::Kind kind)
{
    switch (kind) {
    case JobLogEntry::Kind::Warning:
        return "warning: ";
    case JobLogEntry::Kind::Verify:
        return "verify: ";
    default:
        return "";
    }
}

} // namespace

std::string verdictLogText(const FileVerdict& verdict)
{
    switch (verdict.result) {
    case VerifyResult::Verified:
        return verdict.file + " is verified";
    case VerifyResult::Overwritten:
        return verdict.file + " is overwritten by " + joined(verdict.overwrittenBy);
    case VerifyResult::NoReadBack:
        return verdict.file + " cannot be read back (" + verdict.reason + ")";
    default:
        break;
    }
    // Differs and Failed share this tail; any other value reads as failed.
    std::string text = verdict.file + (verdict.result == VerifyResult::Differs ? " differs" : " failed");
    if (!verdict.reason.empty())
        text += ": " + verdict.reason;
    if (!verdict.differingSectors.empty()) {
        // Sectors 0x20000 and 0x40000 give " (differing sectors " then both in formatHex32's form,
        // comma-separated, then ")".
        text += verdict.differingSectors.size() == 1 ? " (differing sector " : " (differing sectors ";
        for (std::size_t i = 0; i < verdict.differingSectors.size(); ++i)
            text += (i == 0 ? "" : ", ") + formatHex32(verdict.differingSectors[i]);
        text += ")";
    }
    return text;
}

void JobLog::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    dropped_ = 0;
    // The revision still grows, so a view redraws the emptied log.
    ++revision_;
}

void JobLog::take(const JobMessage& message)
{
    std::lock_guard lock(mutex_);
    // The finished message is checked before its kind, whatever kind it carries; its value holds
    // the outcome.
    if (message.message == WM_JOB_FINISHED) {
        for (const std::string& warning : message.warnings)
            addLocked(JobLogEntry::Kind::Warning, warning);
        addLocked(JobLogEntry::Kind::Outcome,
                  outcomeText(static_cast<JobOutcome>(message.value), !message.warnings.empty()));
        return;
    }
    switch (message.kind) {
    case REPORT_STATUS:
        addLocked(JobLogEntry::Kind::Status, message.text);
        break;
    case REPORT_NAND_INFO:
        addLocked(JobLogEntry::Kind::Status, "NAND device: " + message.text);
        break;
    case REPORT_VERIFY:
        if (message.verdict)
            addLocked(JobLogEntry::Kind::Verify, verdictLogText(*message.verdict));
        break;
    default:
        break;
    }
}

void JobLog::add(JobLogEntry::Kind kind, std::string text)
{
    std::lock_guard lock(mutex_);
    addLocked(kind, std::move(text));
}

void JobLog::noteStopped(const std::vector<std::string>& warnings)
{
    std::lock_guard lock(mutex_);
    for (const std::string& warning : warnings)
        addLocked(JobLogEntry::Kind::Warning, warning);
    // A stop is always logged as Aborted, with its warnings first, as a finished message would be.
    addLocked(JobLogEntry::Kind::Outcome, outcomeText(JobOutcome::Aborted, !warnings.empty()));
}

void JobLog::noteLinkTrouble(const OpenFailure& failure, bool timedOut, std::chrono::seconds timeout)
{
    std::string text;
    if (failure.failed()) {
        const OpenFailureAdvice advice = adviceFor(failure);
        text = "The handset did not open: " + advice.reason + "\n" + advice.remedy;
    } else if (timedOut) {
        text = "The handset stopped answering: no transfer completed for " + std::to_string(timeout.count()) +
               " s, so the link was closed";
    } else {
        // With neither an open failure nor a timeout the lock is never taken and nothing is added.
        return;
    }
    std::lock_guard lock(mutex_);
    // The front-end learns the reason once the job has ended; it belongs before the end's line.
    if (!entries_.empty() && entries_.back().kind == JobLogEntry::Kind::Outcome) {
        JobLogEntry end = std::move(entries_.back());
        entries_.pop_back();
        addLocked(JobLogEntry::Kind::Link, std::move(text));
        // Worked: the outcome came at 12:00:05 and the link trouble is noted at 12:00:07; the link
        // line takes 12:00:05 and the outcome follows it, so the times stay in order.
        entries_.back().time = end.time;
        entries_.push_back(std::move(end));
        return;
    }
    addLocked(JobLogEntry::Kind::Link, std::move(text));
}

void JobLog::addLocked(JobLogEntry::Kind kind, std::string text)
{
    // Worked: at 10000 entries, 1000 go and dropped_ grows by 1000, leaving room for 1000 more
    // before the next trim.
    if (entries_.size() >= kMaxEntries) {
        // A tenth at a time, so that a full log does not move every entry on each new one.
        const std::size_t drop = kMaxEntries / 10;
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
        dropped_ += drop;
    }
    // The clock is called under the lock, so a clock set by setClock is never called by two
    // threads at once.
    entries_.push_back({now_(), kind, std::move(text)});
    ++revision_;
}

std::vector<JobLogEntry> JobLog::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string JobLog::text() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    // The count tells a reader that the log no longer starts at the job's beginning.
    if (dropped_ > 0)
        text += "(" + std::to_string(dropped_) + " earlier lines dropped)\n";
    for (const JobLogEntry& entry : entries_) {
        const std::string time = clockTime(entry.time);
        // The indent is the time's width plus the two spaces, so follow-on lines start under the
        // text.
        const std::string indent(time.size() + 2, ' ');
        std::string line = time + "  " + prefixOf(entry.kind);
        for (const char c : entry.text) {
            line += c;
            if (c == '\n')
                line += indent;
        }
        text += line + "\n";
    }
    return text;
}

std::uint64_t JobLog::revision() const
{
    std::lock_guard lock(mutex_);
    return revision_;
}

void JobLog::setClock(std::function<Clock::time_point()> clock)
{
    std::lock_guard lock(mutex_);
    now_ = std::move(clock);
}

} // namespace quor
