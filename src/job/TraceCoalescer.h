#pragma once
// The link's debug trace, coalesced where it is written. A handset that fails every call can
// make the link retry millions of times a minute; a line that repeats within a short window is
// counted instead of written again, and goes out once with its count. Whatever the handset
// does, a front-end then sees a few trace lines a second.

#include "link/DebugSink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

class TraceCoalescer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // At most this many different lines are counted at once; a new one beyond them writes out
    // the counts first, so memory stays small whatever the lines say.
    static constexpr std::size_t kMaxLines = 32;

    explicit TraceCoalescer(DebugSink out = writeDebugToStderr,
                            std::chrono::milliseconds window = std::chrono::seconds(1),
                            Clock clock = &std::chrono::steady_clock::now);

    // Later lines go here; counts still held go to the earlier output first.
    void setOutput(DebugSink out);

    // Writes the line, or counts it when the same line went out less than a window ago. Once
    // the window has passed, the next occurrence goes out with the count of those it stands
    // for.
    void write(std::string_view line);
    // Writes every line still counted, once, with its count. Call it before a report that the
    // trace should come before (a status text, the end of the job).
    void flush();

    // The line with " (N times)" before its line end; the line itself for a count of 1.
    static std::string withCount(std::string_view line, std::uint64_t count);

private:
    struct Entry {
        std::string line;
        std::uint64_t held = 0; // occurrences counted since it was last written
        std::chrono::steady_clock::time_point written;
    };

    void flushLocked();
    void emitLocked(const std::string& text);

    std::mutex mutex_;
    DebugSink out_;
    std::chrono::milliseconds window_;
    Clock clock_;
    std::vector<Entry> entries_;
};

} // namespace quor
