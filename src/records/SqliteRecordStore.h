#pragma once
// The station's own history: one SQLite file (WAL, a versioned schema) that every job of this
// machine writes its record to, and the outbox of what still has to go to a shared server.
// Safe to share between the jobs of a station; other programs writing the same file wait for
// each other up to a short busy timeout, and a write that cannot be made says why instead of
// waiting on.

#include "job/RecordSink.h"
#include "records/RecordFilter.h"
#include "records/RecordSummary.h"
#include "records/SqliteConnection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor {

inline constexpr int kRecordStoreSchemaVersion = 3;

// A record as the outbox holds it: the revision is raised at each write, so a record sent
// while its job went on is sent again.
struct OutboxRecord {
    JobRecord record;
    std::int64_t revision = 0;
};

class SqliteRecordStore : public RecordSink {
public:
    // Opens the database at `path`, creating it (and its folder) when `create`, and brings its
    // schema up to this program's version. Null with `problem` set when it cannot.
    static std::unique_ptr<SqliteRecordStore> open(const std::string& path, bool create, std::string& problem);

    const std::string& path() const { return path_; }

    std::optional<std::string> jobStarted(const JobRecord& record) override;
    std::optional<std::string> jobEnded(const JobRecord& record) override;
    std::string name() const override { return path_; }

    // Newest first.
    std::optional<std::vector<JobRecord>> find(const RecordFilter& filter, std::string& problem);
    std::optional<RecordSummary> summarize(const RecordFilter& filter, std::string& problem);

    // Records written since they were last sent, oldest first.
    std::optional<std::vector<OutboxRecord>> unsent(std::size_t limit, std::string& problem);
    // Marks a record sent at `revision`; a later write leaves it unsent.
    std::optional<std::string> markSent(const std::string& id, std::int64_t revision);

private:
    SqliteRecordStore(std::string path, std::unique_ptr<SqliteConnection> db);
    std::optional<std::string> write(const JobRecord& record);
    std::optional<std::vector<JobRecord>> select(const std::string& where, const std::vector<std::string>& texts,
                                                 const std::string& tail, std::string& problem);
    std::optional<std::string> loadDetails(JobRecord& record);

    std::string path_;
    std::mutex mutex_; // one connection, shared by the jobs of a station
    std::unique_ptr<SqliteConnection> db_;
};

// Where the history is kept unless told otherwise: $XDG_DATA_HOME/QuorDownloader/records.sqlite3
// (~/.local/share when XDG_DATA_HOME is unset or not absolute). Empty without a home folder.
std::string defaultRecordsPath();

} // namespace quor
