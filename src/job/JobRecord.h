#pragma once
// What stays of a job once it has ended: who ran it where, on which handset, with which files
// (by content, not only by name), and how it ended. The job fills it as it goes; a record store
// keeps it.

#include "job/FileResult.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor {

using RecordTime = std::chrono::sys_time<std::chrono::milliseconds>;

struct RecordedFile {
    std::string kind; // "bin", "e2p", "cus", "fdi", "nand"
    std::string name; // as listed
    std::string path; // as opened
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex; empty when the file was never read whole
    std::string target; // address, area or target code, as the plan prints it

    // One of the words of job/FileResult.h; "not reached" until the job comes to the file.
    std::string result = file_result::kNotReached;
    std::uint64_t bytesSent = 0; // of this file's own bytes (no padding, no framing)
    std::uint64_t sectorsProgrammed = 0;
    // Start addresses of the sectors that differ, in address order, when the result is
    // "differs" (or a verify that failed after finding some).
    std::vector<std::uint32_t> differingSectors{};
    // The later files, as listed, that write over all of it, when the result is "overwritten".
    std::vector<std::string> overwrittenBy{};
};

struct JobRecord {
    std::string id; // unique across stations
    std::string host;
    std::string toolVersion;

    std::string deviceName;
    std::string devicePath;
    std::string deviceSerial;

    std::string flashName;
    std::uint64_t flashSize = 0;

    RecordTime started{};
    std::optional<RecordTime> ended; // none while the job runs (or when it never ended)

    bool eraseObjects = false;
    bool eraseCustomization = false;
    bool eraseWholeFlash = false;
    bool upload = false;
    bool verify = false;
    bool checkSkipped = false;

    std::vector<RecordedFile> files; // in sending order

    // "unfinished" until the job ends, then "completed", "failed" or "aborted".
    std::string outcome = "unfinished";
    std::string lastStatus;
    std::vector<std::string> warnings;
    std::vector<std::string> problems; // the check's, when it refused

    std::uint64_t sectorsRead = 0;
    std::uint64_t sectorsProgrammed = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;

    std::chrono::milliseconds duration() const;
};

// A random (version 4) UUID text, for record ids that never collide across stations.
std::string newRecordId();

// "2026-12-13T21:05:00.123Z"
std::string formatRecordTime(RecordTime time);
// The inverse of formatRecordTime; also accepts a bare date ("2026-12-13", midnight UTC) and
// times without milliseconds or zone. None for anything else.
std::optional<RecordTime> parseRecordTime(const std::string& text);

RecordTime recordNow();

} // namespace quor
