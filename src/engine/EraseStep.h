#pragma once
// Erasing before programming: the whole flash, or the OBJECTS and CUSTOM areas, as the job's
// options say. The handset erases; the tool starts it and polls until it reports the end.

#include "job/JobRun.h"

namespace quor {

bool eraseStep(JobRun& job);

// Erases one area of the flash area table. True also when the handset reports the area as
// empty (nothing is erased then, and nothing is said).
bool eraseArea(JobRun& job, int areaIndex);

} // namespace quor
