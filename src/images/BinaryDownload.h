#pragma once
// Programming the job's flash binaries into NOR flash from address 0.

#include "images/FlashImage.h"

#include <string>

namespace quor {

class JobRun;

// The bytes a flash binary puts into the flash from address 0: the image (inflated when
// packed) followed by its checksum word. Its total is the image's length without the word.
FlashImageOrRefusal binaryFlashImage(JobRun& job, const std::string& path,
                                     std::shared_ptr<const ImageProof> proof = nullptr);

// Every file of the binary list in order; stops at the first failure.
bool downloadBinaries(JobRun& job);
// One file: load (plain or packed), append the checksum word, write, finalize.
bool downloadBinary(JobRun& job, const std::string& path);

} // namespace quor
