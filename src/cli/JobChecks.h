#pragma once
// The checks of a command's jobs as quordl runs them: each job's check starts with the job and
// runs while the handset boots, jobs that flash the same files share one, and once a job has
// ended its check's overlaps and problems are printed (once per check, however many jobs it
// served). A job the check refused ends as a wrong command line does.

#include "cli/HandsetJob.h"
#include "cli/ReportPrinter.h"
#include "engine/CheckSharing.h"

#include <memory>
#include <set>

namespace quor {

class JobChecks {
public:
    // `enabled` false (--no-check): the jobs prove their images themselves.
    JobChecks(bool enabled, OutputMode mode);

    // The options of a job about to start, with the check it waits for.
    JobOptions withCheck(JobOptions options);
    // For an ended job: prints what its check found that was not printed yet, and says whether
    // the check refused the files the job stopped before. An aborted job is the operator's:
    // its check is not waited for.
    bool refused(const HandsetJob& job);

private:
    std::unique_ptr<CheckSharing> sharing_;
    OutputMode mode_;
    std::set<const PendingCheck*> printed_;
};

} // namespace quor
