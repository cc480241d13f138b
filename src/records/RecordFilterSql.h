#pragma once
// A history filter as the WHERE clause of the jobs table, its values bound as parameters (never
// spliced into the text), for both databases that keep records.

#include "records/RecordFilter.h"

#include <string>
#include <vector>

namespace quor {

enum class SqlDialect {
    Sqlite,     // "?" parameters, times as ISO 8601 texts
    PostgreSql, // "$n" parameters, times as timestamptz
};

struct FilterSql {
    std::string where; // "1=1 AND ..."; the jobs table is "jobs"
    std::vector<std::string> values;
};

FilterSql filterSql(const RecordFilter& filter, SqlDialect dialect);

} // namespace quor
