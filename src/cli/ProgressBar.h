#pragma once
// The live progress line of a terminal: the current step's percent, how long the step has
// run and an estimate of the time it still needs.

#include <chrono>
#include <string>

namespace quor {

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // Takes a progress report. Values outside 0..100 are ignored, as the desktop window
    // ignores them. A value below the last one starts a new step, so the step clock restarts.
    void update(int percent, Clock::time_point now);
    bool shown() const { return shown_; }
    int percent() const { return percent_; }

    // The line for a terminal `columns` wide, without line end.
    std::string render(Clock::time_point now, int columns) const;

private:
    bool shown_ = false;
    int percent_ = 0;
    Clock::time_point stepStart_{};
};

// "m:ss", or "h:mm:ss" from an hour on.
std::string formatDuration(std::chrono::seconds duration);

} // namespace quor
