#pragma once
// The job step that writes the EEPROM parameters: every listed parameter file is compiled in
// turn and each parameter goes to the handset the moment it is complete.

#include "job/JobRun.h"

namespace quor {

// True when every file was compiled and sent (or none is listed); false at the first file
// that fails, after its status text. Raises abort_exception when an abort is requested
// before a file.
bool downloadParameterFiles(JobRun& job);

} // namespace quor
