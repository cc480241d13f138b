#pragma once
// A history in figures: per day (UTC) how many jobs ran and how they ended, and which failing
// texts came back most often.

#include "job/JobRecord.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor {

struct DaySummary {
    std::string day; // "2026-12-13"
    std::uint64_t jobs = 0;
    std::uint64_t completed = 0;
    std::uint64_t withWarnings = 0; // completed, but something was refused on the way
    std::uint64_t failed = 0;
    std::uint64_t aborted = 0;
    std::uint64_t unfinished = 0;
    std::chrono::milliseconds medianDuration{0}; // of the jobs that ended

    // Completed jobs of all jobs, 0..1.
    double yield() const { return jobs ? static_cast<double>(completed) / static_cast<double>(jobs) : 0.0; }
};

struct RecordSummary {
    std::vector<DaySummary> days;                                    // newest first
    std::vector<std::pair<std::string, std::uint64_t>> failingTexts; // most often first
};

// Builds a summary from jobs given newest first.
class SummaryBuilder {
public:
    void addJob(const std::string& day, const std::string& outcome, bool warned,
                std::optional<std::chrono::milliseconds> duration);
    void addFailingText(std::string text, std::uint64_t count);
    RecordSummary finish();

private:
    void closeDay();
    RecordSummary summary_;
    std::vector<std::chrono::milliseconds> durations_;
};

// The median of `values` (the lower middle one for an even count); 0 for none. Reorders them.
std::chrono::milliseconds medianOf(std::vector<std::chrono::milliseconds>& values);

} // namespace quor
