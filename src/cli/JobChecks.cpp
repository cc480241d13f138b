#include "cli/JobChecks.h"

#include "cli/CheckReport.h"

#include <cstdio>

namespace quor {

JobChecks::JobChecks(bool enabled, OutputMode mode)
    : sharing_(enabled ? std::make_unique<CheckSharing>() : nullptr), mode_(mode)
{
}

JobOptions JobChecks::withCheck(JobOptions options)
{
    if (sharing_)
        options.pendingCheck = sharing_->checkFor(options);
    return options;
}

bool JobChecks::refused(const HandsetJob& job)
{
    const auto& pending = job.options().pendingCheck;
    if (!pending || job.outcome() == JobOutcome::Aborted)
        return false;
    const JobCheck& check = pending->verdict();
    if (printed_.insert(pending.get()).second) {
        printOverlaps(check.overlaps, mode_, stderr, "quordl: note: ");
        printProblems(check.problems, mode_);
    }
    // A completed job got past the check; one that failed before it asked (the handset did
    // not open, a boot file was missing) would have been refused before it started.
    return !check.passed() && job.outcome() != JobOutcome::Completed;
}

} // namespace quor
