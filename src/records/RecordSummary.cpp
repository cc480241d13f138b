/*
 * Counts jobs per day, keeping durations only until the day changes, when their median is stored
 * on that day. Jobs must come grouped by day, since a day seen again after another has started
 * becomes a new entry. finish must come last, as it closes the final day.
 */
#include "records/RecordSummary.h"

#include <algorithm>

namespace quor {

std::chrono::milliseconds medianOf(std::vector<std::chrono::milliseconds>& values)
{
    if (values.empty())
        return std::chrono::milliseconds{0};
    // For 4 values the index is (4-1)/2 = 1, the lower middle; nth_element places it there without
    // sorting the rest.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void SummaryBuilder::addJob(const std::string& day, const std::string& outcome, bool warned,
                            std::optional<std::chrono::milliseconds> duration)
{
    // The previous day is closed first, so its median comes from its own durations only.
    if (summary_.days.empty() || summary_.days.back().day != day) {
        closeDay();
        summary_.days.push_back({});
        summary_.days.back().day = day;
    }
    DaySummary& current = summary_.days.back();
    ++current.jobs;
    if (outcome == "completed") {
        ++current.completed;
        if (warned)
            ++current.withWarnings;
    } else if (outcome == "failed") {
        ++current.failed;
    } else if (outcome == "aborted") {
        ++current.aborted;
    } else {
        // Any outcome other than the three named ones counts as unfinished.
        ++current.unfinished;
    }
    if (duration)
        durations_.push_back(*duration);
}

void SummaryBuilder::addFailingText(std::string text, std::uint64_t count)
{
    summary_.failingTexts.emplace_back(std::move(text), count);
}

void SummaryBuilder::closeDay()
{
    if (!summary_.days.empty())
        summary_.days.back().medianDuration = medianOf(durations_);
    durations_.clear();
}

RecordSummary SummaryBuilder::finish()
{
    closeDay();
    return std::move(summary_);
}

} // namespace quor
