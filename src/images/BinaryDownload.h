#pragma once
// Programming the job's flash binaries into NOR flash from address 0.

#include <string>

namespace quor {

class JobRun;

// Every file of the binary list in order; stops at the first failure.
bool downloadBinaries(JobRun& job);
// One file: load (plain or packed), append the checksum word, write, finalize.
bool downloadBinary(JobRun& job, const std::string& path);

} // namespace quor
