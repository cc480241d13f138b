#pragma once
// What the verify pass found for one listed file.

#include <cstdint>
#include <string>
#include <vector>

namespace quor {

enum class VerifyResult {
    Verified,    // every sector holds what the download writes
    Differs,     // the sectors listed hold something else
    NoReadBack,  // the handset cannot give it back (EEPROM parameters, NAND images)
    Failed,      // its bytes could not be made, or the flash could not be read back
    Overwritten, // later files of the job write over all of it: nothing of it is left to compare
};

struct FileVerdict {
    std::string file; // as listed
    VerifyResult result = VerifyResult::Failed;
    // Start addresses of the differing sectors, in address order (also those found before a
    // read-back failed).
    std::vector<std::uint32_t> differingSectors{};
    // What stood in the way, for NoReadBack and Failed.
    std::string reason{};
    // The later files written over it, in sending order, for Overwritten.
    std::vector<std::string> overwrittenBy{};

    bool operator==(const FileVerdict&) const = default;
};

// "verified", "differs", "no-read-back", "failed" or "overwritten".
const char* verifyResultName(VerifyResult result);

} // namespace quor
