#pragma once
// Where a job hands its record: once when it starts (so a job that never ends still leaves
// one, marked unfinished) and once when it ends. A sink that cannot keep the record says why;
// the job then carries that as a warning and ends as it would have anyway.

#include "job/JobRecord.h"

#include <optional>
#include <string>

namespace quor {

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Both return the problem, or none when the record is kept. Called from the job's worker.
    virtual std::optional<std::string> jobStarted(const JobRecord& record) = 0;
    virtual std::optional<std::string> jobEnded(const JobRecord& record) = 0;
    // Where the records go (a database file, a server), for the warning a problem becomes.
    virtual std::string name() const { return {}; }
};

} // namespace quor
