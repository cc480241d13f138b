#pragma once
// Which records a history asks for. Empty fields do not filter.

#include "job/JobRecord.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quor {

struct RecordFilter {
    std::optional<RecordTime> since; // started at or after
    std::optional<RecordTime> until; // started before
    std::string device;              // the handset's name or USB serial number
    std::string outcome;             // "completed", "failed", "aborted", "unfinished"
    std::string fileName;            // a file of the job, by its listed name or its path's last part
    std::string sha256;              // a file of the job, by content
    std::string host;                // the station
    std::size_t limit = 0;           // 0: all
};

} // namespace quor
