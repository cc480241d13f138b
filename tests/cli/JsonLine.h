#pragma once
// Reads one line of quordl's --json output: a flat object whose values are strings,
// integers, booleans, or arrays of strings or of integers. Strict on purpose: anything a JSON
// parser would reject is refused here too.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quor::test {

using JsonValue = std::variant<std::string, std::int64_t, bool, std::vector<std::string>, std::vector<std::int64_t>>;
using JsonObject = std::map<std::string, JsonValue>;

// The object, or none when the line is not one flat JSON object (with `problem` set).
std::optional<JsonObject> parseJsonLine(const std::string& line, std::string& problem);

// What a record says of itself: the line without the members every record carries after its
// kind (schema, time, job; and device unless `keepDevice`), so that a test can compare the
// rest whole. A line without them is returned as it is.
std::string recordBody(const std::string& line, bool keepDevice = false);
// The same for a parsed record.
JsonObject recordBody(JsonObject object, bool keepDevice = false);

// Every line parsed; a line that is no record fails the test that reads it.
std::vector<JsonObject> parseJsonLines(const std::vector<std::string>& lines);
// A text member, or "(none)" when the record lacks it.
std::string textOf(const JsonObject& record, const std::string& key);

} // namespace quor::test
