#pragma once
// Start and Abort share one button, so the second click of a double click on Start would abort
// the job it just started. A click that comes within a short interval of the one that started
// the job is taken as part of it and ignored.

#include <chrono>

namespace quor {

class RepeatClickGuard {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kDefaultInterval{500};

    // The click that started the job.
    void started() { startedAt_ = Clock::now(); }
    // Whether a click now belongs to the one that started the job.
    bool tooSoon() const { return Clock::now() - startedAt_ < interval_; }

    // Tests that abort at once set 0.
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    std::chrono::milliseconds interval() const { return interval_; }

private:
    std::chrono::milliseconds interval_ = kDefaultInterval;
    Clock::time_point startedAt_{};
};

} // namespace quor
