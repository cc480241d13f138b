/*
 * Keeps one step's percent and the time that step began, and turns them into a bar line with
 * elapsed time and an estimate of the time left. render reads only the state the last update left.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace quor {

void ProgressBar::update(int percent, Clock::time_point now)
{
    if (percent < 0 || percent > 100)
        return;
    // A first report, a drop below the last value or a 0 restarts the step clock. A repeated or
    // rising value keeps it, so elapsed counts from the step's start.
    if (!shown_ || percent < percent_ || percent == 0)
        stepStart_ = now;
    shown_ = true;
    percent_ = percent;
}

std::string ProgressBar::render(Clock::time_point now, int columns) const
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto elapsed = duration_cast<seconds>(now - stepStart_);
    std::string left = "--:--";
    if (percent_ > 0) {
        // A linear estimate from the rate so far: 30 s at 25% gives 30 * 75 / 25 = 90 s left. It
        // is skipped at 0%, where it would divide by zero.
        const auto remaining = duration_cast<seconds>((now - stepStart_) * (100 - percent_) / percent_);
        left = formatDuration(remaining);
    }
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %3d%%  %5s elapsed  %5s left", percent_, formatDuration(elapsed).c_str(),
                  left.c_str());
    const std::string suffix = numbers;

    // The bar gets what the suffix leaves, kept between 10 and 50 wide. The suffix is 32
    // characters for short times, so 80 columns give 80 - 3 - 32 = 45.
    const int barWidth = std::clamp(columns - 3 - static_cast<int>(suffix.size()), 10, 50);
    // Integer division rounds down: 45 * 33 / 100 = 14 filled.
    const int filled = barWidth * percent_ / 100;
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(barWidth - filled), '.');
    line += "]";
    line += suffix;
    if (columns > 0 && static_cast<int>(line.size()) >= columns)
        line.resize(static_cast<std::size_t>(columns - 1)); // never wrap: the line is redrawn in place
    return line;
}

std::string formatDuration(std::chrono::seconds duration)
{
    // A negative duration shows as 0:00.
    const long long total = std::max<long long>(0, duration.count());
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

} // namespace quor
