#pragma once
// The worker's part in the job's record: the record handed to the sink as the run starts
// (before the handset is opened, so a run that never ends still leaves one) and as it ends.
// A sink that cannot keep it costs the run a warning, never its outcome. The run keeps the
// record without a sink too: the front-ends tell each file's result from it.

#include "engine/JobPlan.h"
#include "job/JobRun.h"

namespace quor {

void recordJobStart(JobRun& job);
// Once a check made beside the run has passed: the hashes it took, handed to the sink again, so
// that a run killed from here on leaves a record of exactly which files it was sending.
void recordCheckedFiles(JobRun& job);
// After the outcome is settled and before the end is reported, so a warning reaches it.
void recordJobEnd(JobRun& job);

// "bin", "e2p", "cus", "fdi", "nand" for the steps that send listed files; empty for others.
const char* recordedKindOf(JobStep step);

} // namespace quor
