/*
 * Copies records from the local SQLite store to the PostgreSQL server in batches of kBatch,
 * stopping at the first failure and reporting how many went through. The server is contacted only
 * when something is unsent.
 */
#include "records/RecordOutbox.h"

#include "records/PostgresRecordServer.h"
#include "records/SqliteRecordStore.h"

namespace quor {

namespace {

constexpr std::size_t kBatch = 100;

} // namespace

SyncResult sendUnsentRecords(SqliteRecordStore& store, const std::string& url, int connectTimeoutSeconds)
{
    SyncResult result;
    std::string problem;
    auto pending = store.unsent(kBatch, problem);
    if (!pending) {
        result.problem = problem;
        return result;
    }
    // Nothing pending: no connection is opened, and the result has sent 0 and no problem.
    if (pending->empty())
        return result;
    auto server = PostgresRecordServer::connect(url, connectTimeoutSeconds, problem);
    if (!server) {
        result.problem = problem;
        return result;
    }
    while (!pending->empty()) {
        for (const OutboxRecord& entry : *pending) {
            if (auto failed = server->send(entry.record)) {
                result.problem = failed;
                return result;
            }
            // Marking comes only after the server took the record, so a failure between the two
            // leaves it unsent and a later resend replaces the same id there.
            if (auto failed = store.markSent(entry.record.id, entry.revision)) {
                result.problem = failed;
                return result;
            }
            ++result.sent;
        }
        // The store is asked again instead of trusting the first batch, and the loop ends only
        // when unsent returns an empty batch.
        pending = store.unsent(kBatch, problem);
        if (!pending) {
            result.problem = problem;
            return result;
        }
    }
    return result;
}

} // namespace quor
