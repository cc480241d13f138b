#pragma once
// JSON text for the --json report stream.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// The text as a JSON string literal, quotes included. Texts come from the handset and from
// file names, so they may hold control characters or bytes that are not UTF-8: control
// characters are escaped, well-formed UTF-8 passes through, and any other byte is written as
// the code point of the same number (as if the text were Latin-1), so the line always parses.
std::string jsonString(std::string_view text);

// One record of a --json stream: a flat object whose first member is "kind", written on one
// line. Members keep the order they were added in.
//   JsonRecord("device").text("path", path).line()  ->  {"kind":"device","path":"..."}
class JsonRecord {
public:
    explicit JsonRecord(std::string_view kind);

    JsonRecord& text(std::string_view key, std::string_view value);
    JsonRecord& number(std::string_view key, std::int64_t value);
    JsonRecord& flag(std::string_view key, bool value);
    // An array of strings, empty or not.
    JsonRecord& texts(std::string_view key, const std::vector<std::string>& values);
    // An array of numbers, empty or not.
    JsonRecord& numbers(std::string_view key, const std::vector<std::int64_t>& values);

    // The object, without line end.
    std::string line() const { return body_ + "}"; }
    // The same with members put right after "kind": `members` is their JSON text, each after
    // a comma (",\"schema\":1,...").
    std::string lineWithHead(std::string_view members) const;

private:
    JsonRecord& member(std::string_view key, const std::string& value);

    std::string body_;
    std::size_t kindEnd_ = 0;
};

} // namespace quor
