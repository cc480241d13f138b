#pragma once
// One file of a job and what became of it, as a "file" record: what flash, verify and station
// print after each job's reports and what history prints of each job on record, alike.

#include "cli/JsonText.h"
#include "job/JobRecord.h"

namespace quor {

// kind "file": fileKind, file (as listed), path, size, sha256 (when known), target, result,
// bytesSent, sectorsProgrammed, and `sectors` (differing ones) and `by` where they apply.
JsonRecord fileResultRecord(const RecordedFile& file);

} // namespace quor
