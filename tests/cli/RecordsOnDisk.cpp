/*
 * Reads the job records a run left in a station database back through the SQLite record store,
 * using a default filter. A database that fails to open or read fails the calling test and yields
 * an empty list.
 */
#include "RecordsOnDisk.h"

#include "records/SqliteRecordStore.h"

#include <gtest/gtest.h>

#include <string>

namespace quor::test {

std::vector<JobRecord> recordsIn(const std::filesystem::path& database)
{
    std::string problem;
    auto store = SqliteRecordStore::open(database.string(), false, problem);
    if (!store) {
        ADD_FAILURE() << "the records do not open: " << problem;
        return {};
    }
    auto records = store->find(RecordFilter{}, problem);
    EXPECT_TRUE(records) << problem;
    return records.value_or(std::vector<JobRecord>{});
}

} // namespace quor::test
