#pragma once
// What the job's record learns of a flash file once its bytes are made: where they go and,
// when the read that sends or compares them took it, the listed file's hash.

#include "images/FlashImage.h"
#include "job/JobRun.h"

#include <optional>
#include <string>

namespace quor {

void noteFlashFile(JobRun& job, const char* kind, const std::string& listedName, const FlashImage& image,
                   const std::optional<std::string>& sha256);

} // namespace quor
