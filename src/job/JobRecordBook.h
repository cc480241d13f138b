#pragma once
// The record of a run as the worker learns it: the front-end's facts and the options at the
// start, the handset and its flash once they answer, each file as a step reads it, the last
// status text. The counters are bumped from the transfer loops, so they take no lock.

#include "job/JobRecord.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace quor {

// What only the front-end knows of a job it starts.
struct StationFacts {
    std::string host;
    std::string toolVersion;
    std::string deviceName;
};

class JobRecordBook {
public:
    void begin(JobRecord record);
    // The handset the link opened; `name` stands in for a name the front-end did not give.
    void setDevice(std::string path, std::string serial, std::string name);
    void setFlash(std::string name, std::uint64_t size);
    // A file the job reads (by the path it opens): one listed already (same kind and path) gets
    // what is known now (a hash, a target), any other is added at the end.
    void noteFile(RecordedFile file);
    void noteStatus(const std::string& text);

    void countSectorRead() { sectorsRead_.fetch_add(1, std::memory_order_relaxed); }
    void countSectorProgrammed() { sectorsProgrammed_.fetch_add(1, std::memory_order_relaxed); }

    // The record as it stands, with the sector counters.
    JobRecord snapshot() const;

private:
    mutable std::mutex mutex_;
    JobRecord record_;
    std::atomic<std::uint64_t> sectorsRead_{0};
    std::atomic<std::uint64_t> sectorsProgrammed_{0};
};

// A file's path as a record keeps it: full, whatever folder the job was started in.
std::string recordedPath(const std::string& path);

// This machine's name, or an empty text when it has none.
std::string stationHostName();

} // namespace quor
