#pragma once
// Sends what the station's history holds and the shared server does not yet: oldest first, each
// record marked sent only once the server has committed it, so a server that goes away midway
// loses nothing and a record is never stored twice (the id is the key there).

#include <cstddef>
#include <optional>
#include <string>

namespace quor {

class SqliteRecordStore;

struct SyncResult {
    std::size_t sent = 0;
    std::optional<std::string> problem; // why the rest was not sent
};

SyncResult sendUnsentRecords(SqliteRecordStore& store, const std::string& url, int connectTimeoutSeconds);

} // namespace quor
