#pragma once
// Writing the customization files of the job's customization list into the CUSTOM or JAVA
// flash area that the handset reports.

#include "images/FlashImage.h"
#include "images/TemporaryFile.h"

#include <cstdint>
#include <string>

namespace quor {

class JobRun;

// Every listed name without ".fdi" past its first character, in order; stops at the first
// failure.
bool downloadCustomizationFiles(JobRun& job);

// Whether the customization step takes this name of the customization list.
bool takenByCustomizationStep(const std::string& listedName);

// The bytes a customization file puts into the flash: the file typed by its content, its area
// asked of the handset, then the file converted into flash records (or, for a record file,
// unchanged), written from the area's start. `say` shows the texts of the way there.
FlashImageOrRefusal customizationFlashImage(JobRun& job, const std::string& name, const Narration& say);

// Converts the listed customization file into its flash record file beside it, named
// "<source path>.flash.thread<kernel thread id>". The owner of the converted file, which
// deletes it when it goes; an owner of nothing on failure, with whatever was written already
// deleted. `say` shows "Initializing <name>..." and a source that cannot be opened; without
// it they are posted on the job.
TemporaryFile convertCustomizationFile(JobRun& job, const std::string& name, std::uint32_t areaStart,
                                       const Narration& say = {});

} // namespace quor
