#pragma once
// Streaming the job's NAND images to the handset; nothing is read back.

#include <string>

namespace quor {

class JobRun;

// Asks the handset for its NAND description and hands it to the window (only when the NAND
// list holds something).
bool readNandInfo(JobRun& job);
// Every image of the NAND list in order; stops at the first failure.
bool downloadNandImages(JobRun& job);
// One listed image.
bool downloadNandImage(JobRun& job, const std::string& name);

} // namespace quor
