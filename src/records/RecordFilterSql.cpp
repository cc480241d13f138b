/*
 * Builds the WHERE clause by appending one " AND " condition per set filter field to "1=1", with
 * each value kept in a list and replaced by a placeholder. Placeholders and values stay in step
 * because parameter stores each value at the moment it hands out its placeholder.
 */
#include "records/RecordFilterSql.h"

namespace quor {

namespace {

class Builder {
public:
    explicit Builder(SqlDialect dialect) : dialect_(dialect) {}

    // The next parameter's placeholder, with its value kept.
    std::string parameter(std::string value, bool isTime = false)
    {
        // PostgreSQL numbers from the values kept so far, so the third value is "$3"; SQLite's "?"
        // binds by position, so values must be bound in list order.
        made_.values.push_back(std::move(value));
        if (dialect_ == SqlDialect::Sqlite)
            return "?";
        std::string placeholder = "$" + std::to_string(made_.values.size());
        if (isTime)
            placeholder += "::timestamptz";
        return placeholder;
    }

    void add(const std::string& condition) { made_.where += " AND " + condition; }
    FilterSql take() { return std::move(made_); }

private:
    SqlDialect dialect_;
    // "1=1" lets every condition start with " AND ", and an empty filter matches every row.
    FilterSql made_{"1=1", {}};
};

// A name matched as the last part of a path: LIKE's wildcards in it are plain characters.
std::string likeSuffix(const std::string& name)
{
    // "%/" matches any path ending in "/name"; "a_b.bin" becomes "%/a\_b.bin", so "_" stays a
    // plain character under ESCAPE '\'.
    std::string escaped = "%/";
    for (char c : name) {
        if (c == '%' || c == '_' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

FilterSql filterSql(const RecordFilter& filter, SqlDialect dialect)
{
    Builder sql(dialect);
    if (filter.since)
        sql.add("jobs.started_at >= " + sql.parameter(formatRecordTime(*filter.since), true));
    if (filter.until)
        sql.add("jobs.started_at < " + sql.parameter(formatRecordTime(*filter.until), true));
    if (!filter.device.empty()) {
        // Each placeholder is its own parameter, so a value compared twice is pushed twice.
        const std::string name = sql.parameter(filter.device);
        sql.add("(jobs.device_name = " + name + " OR jobs.device_serial = " + sql.parameter(filter.device) + ")");
    }
    if (!filter.outcome.empty())
        sql.add("jobs.outcome = " + sql.parameter(filter.outcome));
    if (!filter.host.empty())
        sql.add("jobs.host = " + sql.parameter(filter.host));
    if (!filter.fileName.empty()) {
        // A file matches by listed name, by full path, or by a path ending in "/name"; the three
        // placeholders keep SQLite's positional binding in step.
        const std::string name = sql.parameter(filter.fileName);
        const std::string path = sql.parameter(filter.fileName);
        const std::string suffix = sql.parameter(likeSuffix(filter.fileName));
        sql.add("EXISTS (SELECT 1 FROM job_files f WHERE f.job_id = jobs.id AND (f.name = " + name +
                " OR f.path = " + path + " OR f.path LIKE " + suffix + " ESCAPE '\\'))");
    }
    // lower() folds the searched sum, so one typed in upper case compares in lower case.
    if (!filter.sha256.empty())
        sql.add("EXISTS (SELECT 1 FROM job_files f WHERE f.job_id = jobs.id AND f.sha256 = lower(" +
                sql.parameter(filter.sha256) + "))");
    return sql.take();
}

} // namespace quor
