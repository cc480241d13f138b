#pragma once
// The desktop program's job records: the station's database its settings name (opened once for
// each path), handed to each job, and the shared server it sends them on to after each job, on a
// thread of its own, so that the window never waits for the network.

#include "job/RecordSink.h"

#include <memory>
#include <string>
#include <thread>

namespace quor {

class DownloadSettings;
class SqliteRecordStore;

class DesktopRecords {
public:
    DesktopRecords() = default;
    ~DesktopRecords(); // waits for a send under way (bounded by its connect timeout)
    DesktopRecords(const DesktopRecords&) = delete;
    DesktopRecords& operator=(const DesktopRecords&) = delete;

    // Where a job started with these settings hands its record: none when records are off. A
    // database that cannot be opened still gives a sink, which says why at each job, so that
    // the job ends with a warning instead of losing its record silently.
    std::shared_ptr<RecordSink> sinkFor(const DownloadSettings& settings);
    // After a job: sends the records the shared server lacks, when the settings name one.
    void jobEnded(const DownloadSettings& settings);
    // The database the settings name, for the history; null with `problem` set when it
    // cannot be opened.
    std::shared_ptr<SqliteRecordStore> store(const DownloadSettings& settings, std::string& problem);

private:
    std::string path_;
    std::shared_ptr<SqliteRecordStore> store_;
    std::string problem_;
    std::thread sender_;
};

// The database the settings name: their file, else the station's default.
std::string recordsPathFor(const DownloadSettings& settings);

} // namespace quor
