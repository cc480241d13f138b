#pragma once
// Where the jobs of flash, verify and station leave their records: the station's database
// (--records, --no-records) and the shared server it sends them on to (--records-url).

#include <CLI/CLI.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace quor {

class JobDriver;
class SqliteRecordStore;

struct RecordChoice {
    std::string file; // the station's database; defaultRecordsPath() unless given
    bool off = false;
    std::string url; // none: records stay on the station
};

// --records FILE, --no-records and --records-url URL. A URL that holds a password is a usage
// error: it would end up in shell histories and process lists.
void addRecordOptions(CLI::App& command, RecordChoice& choice);

// The records of one command's jobs: the database is opened once, before the first job, and
// every job the driver starts writes to it. A database that cannot be opened is said on
// standard error and the jobs run as they would have, only without records.
class RecordKeeping {
public:
    RecordKeeping(const RecordChoice& choice, JobDriver& driver);
    ~RecordKeeping();
    RecordKeeping(const RecordKeeping&) = delete;
    RecordKeeping& operator=(const RecordKeeping&) = delete;

    // A station's, after each job: sends in the background, so that the other handsets' jobs
    // are never held up by the network; a send still under way is not started twice. What
    // it cannot send waits for the next.
    void sendSoon();
    // Once the jobs' results are out: sends what the shared server lacks. A failure is a
    // warning on standard error; the exit status stays the jobs'.
    void sendToServer();

private:
    RecordChoice choice_;
    std::shared_ptr<SqliteRecordStore> store_;
    std::thread sender_;
    std::atomic<bool> sending_{false};
};

} // namespace quor
