/*
 * Keeps a short list of recent lines, each with its count and time of last writing, all under one
 * mutex. write emits a new line at once, counts a repeat inside the window and emits it with its
 * count once the window has passed; flush and setOutput emit the counts still held.
 */
#include "job/TraceCoalescer.h"

#include <algorithm>
#include <utility>

namespace quor {

TraceCoalescer::TraceCoalescer(DebugSink out, std::chrono::milliseconds window, Clock clock)
    : out_(std::move(out)), window_(window), clock_(std::move(clock))
{
}

void TraceCoalescer::setOutput(DebugSink out)
{
    // The lock spans both the flush and the switch, so no write can land between them and send a
    // count to the wrong output.
    std::lock_guard lock(mutex_);
    flushLocked();
    out_ = std::move(out);
}

void TraceCoalescer::write(std::string_view line)
{
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    const auto known =
        std::find_if(entries_.begin(), entries_.end(), [line](const Entry& entry) { return entry.line == line; });
    if (known == entries_.end()) {
        // When the list is full every count is written out and every entry dropped, not just the
        // oldest; a line seen again after that counts as new and goes out at once.
        if (entries_.size() >= kMaxLines) {
            flushLocked();
            entries_.clear();
        }
        entries_.push_back(Entry{std::string(line), 0, now});
        emitLocked(entries_.back().line);
        return;
    }
    // With a one-second window: a line at 0 s is written, repeats at 0.3 s and 0.6 s make held 2,
    // and one at 1.2 s goes out as "(3 times)" and restarts the window from 1.2 s.
    if (now - known->written < window_) {
        ++known->held;
        return;
    }
    const std::uint64_t count = known->held + 1;
    known->held = 0;
    known->written = now;
    emitLocked(withCount(known->line, count));
}

void TraceCoalescer::flush()
{
    std::lock_guard lock(mutex_);
    flushLocked();
}

// Flushing leaves every entry and its time in place, so a repeat just after a flush is still
// counted, not written.
void TraceCoalescer::flushLocked()
{
    for (Entry& entry : entries_) {
        if (entry.held == 0)
            continue;
        const std::uint64_t count = std::exchange(entry.held, 0);
        emitLocked(withCount(entry.line, count));
    }
}

void TraceCoalescer::emitLocked(const std::string& text)
{
    if (out_)
        out_(text);
}

std::string TraceCoalescer::withCount(std::string_view line, std::uint64_t count)
{
    // A count of 0 or 1 leaves the line as it is.
    if (count <= 1)
        return std::string(line);
    // The count goes before any trailing CR or LF: "retry\r\n" with 3 becomes "retry (3
    // times)\r\n"; a line of line ends alone gets the count at its front.
    const auto bodyEnd = line.find_last_not_of("\r\n");
    const std::size_t cut = bodyEnd == std::string_view::npos ? 0 : bodyEnd + 1;
    return std::string(line.substr(0, cut)) + " (" + std::to_string(count) + " times)" + std::string(line.substr(cut));
}

} // namespace quor
