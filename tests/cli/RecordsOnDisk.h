#pragma once
// The job records a quordl run left in a station database, read back as the history reads them.

#include "job/JobRecord.h"

#include <filesystem>
#include <vector>

namespace quor::test {

// Newest first; a database that does not open or read fails the test that reads it.
std::vector<JobRecord> recordsIn(const std::filesystem::path& database);

} // namespace quor::test
