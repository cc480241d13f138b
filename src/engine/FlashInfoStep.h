#pragma once
// Asks the downloader to describe its flash and hands the text to the window, which stores
// it and refreshes the flash values before the worker goes on.

#include "job/JobRun.h"

namespace quor {

bool readFlashInfo(JobRun& job);

} // namespace quor
