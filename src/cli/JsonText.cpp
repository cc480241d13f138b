#include "cli/JsonText.h"

#include <cstdint>
#include <cstdio>

namespace quor {

namespace {

// Length of the well-formed UTF-8 sequence at the start of the text, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text)
{
    // byte(0) needs non-empty text; jsonString only passes substr(i) with i below the size, and
    // later indices are read only after the size check.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t point = 0;
    // 0xC0 and 0xC1 could only start overlong forms, so they are left out. For 0xC3 0xA9: point =
    // (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as none, so its bytes are escaped one by
    // one.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
    if (point < minimum || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    return length;
}

void appendCodePointEscape(std::string& out, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
}

} // namespace

std::string jsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    appendCodePointEscape(out, c);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text.substr(i));
        if (length == 0) {
            appendCodePointEscape(out, c);
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

// kindEnd_ is the length right after the kind member, before any other member is appended.
JsonRecord::JsonRecord(std::string_view kind) : body_("{\"kind\":" + jsonString(kind)), kindEnd_(body_.size()) {}

std::string JsonRecord::lineWithHead(std::string_view members) const
{
    std::string line = body_;
    // Works on a copy, so the head members come before every member added with member() while
    // body_ stays unchanged.
    line.insert(kindEnd_, members);
    return line + "}";
}

JsonRecord& JsonRecord::member(std::string_view key, const std::string& value)
{
    body_ += ",";
    body_ += jsonString(key);
    body_ += ":";
    body_ += value;
    return *this;
}

JsonRecord& JsonRecord::text(std::string_view key, std::string_view value)
{
    return member(key, jsonString(value));
}

JsonRecord& JsonRecord::number(std::string_view key, std::int64_t value)
{
    return member(key, std::to_string(value));
}

JsonRecord& JsonRecord::flag(std::string_view key, bool value)
{
    return member(key, value ? "true" : "false");
}

JsonRecord& JsonRecord::texts(std::string_view key, const std::vector<std::string>& values)
{
    std::string array = "[";
    for (const std::string& value : values) {
        // A size above 1 means an element already follows "[", so a comma goes before every
        // element but the first.
        if (array.size() > 1)
            array += ",";
        array += jsonString(value);
    }
    return member(key, array + "]");
}

JsonRecord& JsonRecord::numbers(std::string_view key, const std::vector<std::int64_t>& values)
{
    std::string array = "[";
    for (const std::int64_t value : values) {
        if (array.size() > 1)
            array += ",";
        array += std::to_string(value);
    }
    return member(key, array + "]");
}

} // namespace quor
