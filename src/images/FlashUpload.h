#pragma once
// Reading a range of the handset's flash, or all of it, back into a file.

namespace quor {

class JobRun;

// The file keeps whatever was read before a failure or an abort.
bool uploadFlash(JobRun& job);

} // namespace quor
