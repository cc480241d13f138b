/*
 * Notes a flash file in the job's record with its working-directory path, its hash (or an empty
 * string when there is none) and its start address in hex.
 */
#include "images/FlashFileRecord.h"

#include "base/HexNumber.h"

namespace quor {

void noteFlashFile(JobRun& job, const char* kind, const std::string& listedName, const FlashImage& image,
                   const std::optional<std::string>& sha256)
{
    job.record().noteFile({kind, listedName, job.pathInWorkingDir(listedName), 0, sha256.value_or(std::string()),
                           "flash " + formatHex32(image.startAddress())});
}

} // namespace quor
