/*
 * Turns one line of text into a JsonObject with a small reader that walks the text with a single
 * cursor and records why it stopped when it fails. parseJsonLine runs one Reader over a line and
 * hands back its problem. recordBody drops the members every record carries, either from the raw
 * line with a regular expression or from a parsed object by key. parseJsonLines turns many lines
 * into records and fails the running test once for each line that does not parse. textOf fetches
 * one string member.
 */
#include "JsonLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <utility>

namespace quor::test {

namespace {

// Holds a reference to the text, not a copy, so the text must outlive the Reader. Each method
// reads on from at_ and leaves it just past what it took; a method that fails goes through fail,
// which records the reason with the cursor's offset.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    // The first character of a value picks its kind: a quote gives a string, a bracket gives an
    // array, the words true and false give booleans, and anything else must be an integer. A
    // repeated key keeps its last value, since each value is assigned into the map.
    std::optional<JsonObject> object()
    {
        JsonObject result;
        skipBlanks();
        if (!take('{'))
            return fail("expected {");
        skipBlanks();
        if (take('}'))
            return end(result);
        while (true) {
            skipBlanks();
            auto key = string();
            if (!key)
                return std::nullopt;
            skipBlanks();
            if (!take(':'))
                return fail("expected :");
            skipBlanks();
            if (peek() == '"') {
                auto value = string();
                if (!value)
                    return std::nullopt;
                result[*key] = *value;
            } else if (peek() == '[' && !holdsNumbers()) {
                auto value = strings();
                if (!value)
                    return std::nullopt;
                result[*key] = *value;
            } else if (peek() == '[') {
                auto values = integers();
                if (!values)
                    return std::nullopt;
                result[*key] = std::move(*values);
            } else if (word("true")) {
                result[*key] = true;
            } else if (word("false")) {
                result[*key] = false;
            } else {
                // A number with a fraction, such as 1.5, reads as 1 and then fails at the '.' with
                // "expected , or }".
                auto value = integer();
                if (!value)
                    return std::nullopt;
                result[*key] = *value;
            }
            skipBlanks();
            // The closing brace always goes through end(), so text after the object is refused
            // rather than ignored.
            if (take('}'))
                return end(result);
            if (!take(','))
                return fail("expected , or }");
        }
    }

    // Empty until a read fails; then it holds the reason followed by " at " and the offset where
    // the cursor stood.
    std::string problem;

private:
    // Whether the array that starts here holds numbers (an empty one is read as strings).
    bool holdsNumbers() const
    {
        // Starts just past the '[' under the cursor and skips the same blanks that skipBlanks
        // skips.
        std::size_t at = at_ + 1;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t'))
            ++at;
        return at < text_.size() && (text_[at] == '-' || std::isdigit(static_cast<unsigned char>(text_[at])));
    }

    std::optional<std::vector<std::string>> strings()
    {
        take('[');
        std::vector<std::string> values;
        skipBlanks();
        if (take(']'))
            return values;
        while (true) {
            skipBlanks();
            auto value = string();
            if (!value)
                return std::nullopt;
            values.push_back(std::move(*value));
            skipBlanks();
            if (take(']'))
                return values;
            if (!take(','))
                return fail("expected , or ]");
        }
    }

    // Only blanks may follow the object. "{}x" fails with "text after the object at 2".
    std::optional<JsonObject> end(JsonObject& result)
    {
        skipBlanks();
        if (at_ != text_.size())
            return fail("text after the object");
        return std::move(result);
    }

    // Returns nullopt_t so that a method returning any optional can end with return fail(...).
    std::nullopt_t fail(const std::string& why)
    {
        problem = why + " at " + std::to_string(at_);
        return std::nullopt;
    }

    // Gives '\0' past the end, so callers need no bounds check before comparing the next
    // character.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool word(const std::string& literal)
    {
        // A literal longer than the text that remains does not compare equal, so it simply fails
        // to match.
        if (text_.compare(at_, literal.size(), literal) != 0)
            return false;
        at_ += literal.size();
        return true;
    }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++at_;
        return true;
    }
    // Only spaces and tabs count as blanks. A line that still ends in a newline therefore fails
    // with "text after the object".
    void skipBlanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
            ++at_;
    }

    static void appendUtf8(std::string& out, std::uint32_t point)
    {
        if (point < 0x80) {
            out += static_cast<char>(point);
        } else if (point < 0x800) {
            out += static_cast<char>(0xC0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (point >> 12));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        }
    }

    std::optional<std::string> string()
    {
        if (!take('"'))
            return fail("expected a string");
        std::string out;
        while (at_ < text_.size()) {
            // The byte is read as unsigned, so UTF-8 bytes of 0x80 and above are copied as they
            // are instead of counting as negative, which would make them pass the
            // control-character test below.
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return out;
            // Strings may not hold raw control characters. A tab inside a string must be written
            // as \t.
            if (c < 0x20)
                return fail("raw control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char escape = peek();
            ++at_;
            switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (at_ + 4 > text_.size())
                    return fail("short \\u escape");
                std::uint32_t point = 0;
                for (int i = 0; i < 4; ++i) {
                    const char digit = text_[at_++];
                    if (!std::isxdigit(static_cast<unsigned char>(digit)))
                        return fail("bad \\u escape");
                    // Each hex digit shifts the value one place. "00e9" builds 0, 0, 14 and then
                    // 233, which is 0xE9.
                    point = point * 16 + static_cast<std::uint32_t>(std::stoi(std::string(1, digit), nullptr, 16));
                }
                appendUtf8(out, point);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    // Reached only when holdsNumbers saw a digit or a minus sign after the '['.
    std::optional<std::vector<std::int64_t>> integers()
    {
        std::vector<std::int64_t> values;
        take('[');
        skipBlanks();
        if (take(']'))
            return values;
        while (true) {
            skipBlanks();
            const auto value = integer();
            if (!value)
                return std::nullopt;
            values.push_back(*value);
            skipBlanks();
            if (take(']'))
                return values;
            if (!take(','))
                return fail("expected , or ]");
        }
    }

    // An optional minus sign must be followed by at least one digit. A lone "-" or a bare word
    // fails with "expected a value", and the cursor stays after the minus sign.
    std::optional<std::int64_t> integer()
    {
        const std::size_t start = at_;
        take('-');
        if (!std::isdigit(static_cast<unsigned char>(peek())))
            return fail("expected a value");
        while (std::isdigit(static_cast<unsigned char>(peek())))
            ++at_;
        return std::stoll(text_.substr(start, at_ - start));
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

} // namespace

// problem is overwritten on every call, so it holds no stale reason left from an earlier line.
std::optional<JsonObject> parseJsonLine(const std::string& line, std::string& problem)
{
    Reader reader(line);
    auto object = reader.object();
    problem = reader.problem;
    return object;
}

std::string recordBody(const std::string& line, bool keepDevice)
{
    // Matches at the start of the line only: the kind member, then schema, time and job in that
    // order, then an optional device. $1 keeps the kind, and with keepDevice $3 keeps the device
    // as well. For example,
    // {"kind":"status","schema":1,"time":"t","job":"j","device":"d","text":"x"} becomes
    // {"kind":"status","text":"x"}. When the line does not match, regex_replace copies it
    // unchanged.
    static const std::regex envelope(
        R"re(^(\{"kind":"[^"]*")(,"schema":\d+,"time":"[^"]*","job":"[^"]*")(,"device":"[^"]*")?)re");
    return std::regex_replace(line, envelope, keepDevice ? "$1$3" : "$1", std::regex_constants::format_first_only);
}

JsonObject recordBody(JsonObject object, bool keepDevice)
{
    // Erasing a key the record lacks does nothing, so records without the envelope pass through
    // whole.
    for (const char* key : {"schema", "time", "job"})
        object.erase(key);
    if (!keepDevice)
        object.erase("device");
    return object;
}

std::vector<JsonObject> parseJsonLines(const std::vector<std::string>& lines)
{
    std::vector<JsonObject> records;
    for (const std::string& line : lines) {
        std::string problem;
        const auto object = parseJsonLine(line, problem);
        // EXPECT rather than ASSERT, so every bad line is reported and the good ones are still
        // collected.
        EXPECT_TRUE(object) << line << ": " << problem;
        if (object)
            records.push_back(*object);
    }
    return records;
}

std::string textOf(const JsonObject& record, const std::string& key)
{
    const auto at = record.find(key);
    // std::get throws when the member holds something other than a string.
    return at == record.end() ? std::string("(none)") : std::get<std::string>(at->second);
}

} // namespace quor::test
