#pragma once
// Writing the customization files of the job's customization list into the CUSTOM or JAVA
// flash area that the handset reports.

#include "images/TemporaryFile.h"

#include <cstdint>
#include <string>

namespace quor {

class JobRun;

// Every listed name without ".fdi" past its first character, in order; stops at the first
// failure.
bool downloadCustomizationFiles(JobRun& job);

// Converts the listed customization file into its flash record file beside it, named
// "<source path>.flash.thread<kernel thread id>". The owner of the converted file, which
// deletes it when it goes; an owner of nothing on failure, with whatever was written already
// deleted.
TemporaryFile convertCustomizationFile(JobRun& job, const std::string& name, std::uint32_t areaStart);

} // namespace quor
