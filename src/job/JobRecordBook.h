#pragma once
// The record of a run as the worker learns it: the front-end's facts and the options at the
// start, the handset and its flash once they answer, each file as a step reads it, the last
// status text, and what became of each file. The counters are bumped from the transfer loops,
// so they take no lock.

#include "job/FileVerdict.h"
#include "job/JobRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

    // A step takes up this file (by kind and the path it opens; the first such not yet come
    // to, when a name is listed twice): the counters below count for it until the next.
    void startFile(const std::string& kind, const std::string& path);
    // The file taken up last went to the handset whole: "programmed", or "unchanged" for a
    // flash file none of whose sectors had to be written.
    void fileSent();
    // What the verify found for a file; `overwrittenBy` names the later files as listed. It
    // stands over what the download did, but for a file it cannot read back.
    void noteVerdict(const std::string& kind, const std::string& path, const FileVerdict& verdict,
                     std::vector<std::string> overwrittenBy);
    // At the job's end: the file a step took up and never finished failed, or was cut short by
    // the operator's abort.
    void settleFiles(bool aborted);

    void countSectorRead() { sectorsRead_.fetch_add(1, std::memory_order_relaxed); }
    void countSectorProgrammed()
    {
        sectorsProgrammed_.fetch_add(1, std::memory_order_relaxed);
        fileSectors_.fetch_add(1, std::memory_order_relaxed);
    }
    // Bytes of the current file that went to the handset.
    void countBytesSent(std::uint64_t bytes) { fileBytes_.fetch_add(bytes, std::memory_order_relaxed); }

    // The record as it stands, with the sector counters.
    JobRecord snapshot() const;
    // The same as settleFiles would leave it, for a run given up on before it ended.
    JobRecord snapshotAsEnded(bool aborted) const;

private:
    static constexpr std::size_t kNoFile = static_cast<std::size_t>(-1);

    // The listed entry of this kind and path to give a result to; added when none is listed.
    std::size_t fileEntry(const std::string& kind, const std::string& path, bool firstNotReached);
    // The current file's counters into its entry (under the lock).
    void foldCounters(RecordedFile& file) const;
    JobRecord snapshotLocked() const;

    mutable std::mutex mutex_;
    JobRecord record_;
    std::size_t current_ = kNoFile; // the file a step works on, until it is sent
    std::atomic<std::uint64_t> sectorsRead_{0};
    std::atomic<std::uint64_t> sectorsProgrammed_{0};
    std::atomic<std::uint64_t> fileSectors_{0};
    std::atomic<std::uint64_t> fileBytes_{0};
};

// A file's path as a record keeps it: full, whatever folder the job was started in.
std::string recordedPath(const std::string& path);

// This machine's name, or an empty text when it has none.
std::string stationHostName();

} // namespace quor
