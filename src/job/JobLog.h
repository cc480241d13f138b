#pragma once
// Everything one job said, kept for after it has ended: each status text with the time it came,
// the failures the job went on after, each file's verify finding with every differing sector,
// and why the handset did not open or was given up. The status line only ever shows the last
// text; a failed verify's file and sector, or the reason behind "Can't Open Device", have to be
// readable once the job is over. The worker fills it from its thread (through JobLogWindow) while
// the window thread adds what it learns from the link and reads it for display.

#include "job/FileVerdict.h"
#include "job/JobWindow.h"
#include "link/OpenFailure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quor {

struct JobLogEntry {
    enum class Kind { Status, Warning, Verify, Link, Outcome };
    std::chrono::system_clock::time_point time;
    Kind kind = Kind::Status;
    std::string text; // the job's bytes: file names need not be UTF-8
};

class JobLog {
public:
    using Clock = std::chrono::system_clock;

    // A new run: what an earlier run said goes.
    void clear();
    // What the worker reported; progress and the flash description are not kept.
    void take(const JobMessage& message);
    void add(JobLogEntry::Kind kind, std::string text);
    // The job was stopped without a last word of its own: the failures it went on after, and
    // that it was aborted.
    void noteStopped(const std::vector<std::string>& warnings);
    // Why the handset did not open, with what fixes it, or that it stopped answering; nothing
    // when the link had no trouble. Noted after the job's end, it still reads before the end.
    void noteLinkTrouble(const OpenFailure& failure, bool timedOut, std::chrono::seconds timeout);

    std::vector<JobLogEntry> entries() const;
    // One line per entry, "hh:mm:ss  text" in local time; a text of several lines is indented
    // under its time.
    std::string text() const;
    // Grows with every change, so a view can tell whether to read the log again.
    std::uint64_t revision() const;

    // For tests: where the times come from.
    void setClock(std::function<Clock::time_point()> clock);

    // A run that reports without end (a handset that keeps failing the same sector) cannot grow
    // the program without bound: past this many entries the oldest go.
    static constexpr std::size_t kMaxEntries = 10000;

private:
    void addLocked(JobLogEntry::Kind kind, std::string text);

    mutable std::mutex mutex_;
    std::vector<JobLogEntry> entries_;
    std::uint64_t revision_ = 0;
    std::size_t dropped_ = 0;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

// The log's line for one file's verify finding: every differing sector, not only the first few
// the status text names.
std::string verdictLogText(const FileVerdict& verdict);

} // namespace quor
