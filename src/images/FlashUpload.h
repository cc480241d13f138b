#pragma once
// Reading a range of the handset's flash, or all of it, back into a file.

namespace quor {

class JobRun;

// A failed or aborted upload leaves no file under the name asked for: what was read is set
// aside as NAME.partial, and a warning says why the upload stopped.
bool uploadFlash(JobRun& job);

} // namespace quor
