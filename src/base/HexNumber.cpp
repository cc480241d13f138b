/*
 * Parses and formats the hex and decimal number texts described in the header. Parsing is done by
 * hand over a string_view, so no terminating null is needed. Both parsers share the white-space
 * and sign step, and both accumulate in 64 bits so that overflow can be caught before the value is
 * narrowed.
 */
#include "base/HexNumber.h"

#include <cstdio>
#include <limits>

namespace quor {

namespace {

bool isSpace(char c)
{
    // The same six characters that isspace accepts in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Leading white space and an optional sign; returns true for a minus.
bool skipSpaceAndSign(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    return negative;
}

} // namespace

std::uint32_t parseHex32(std::string_view text)
{
    std::size_t pos = 0;
    const bool negative = skipSpaceAndSign(text, pos);
    // The prefix counts only when a hex digit follows; otherwise its "0" is the whole number.
    if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        hexDigit(text[pos + 2]) >= 0)
        pos += 2;

    std::uint64_t value = 0;
    bool overflow = false;
    for (; pos < text.size() && hexDigit(text[pos]) >= 0; ++pos) {
        value = value * 16 + static_cast<std::uint64_t>(hexDigit(text[pos]));
        // The value is clamped at each digit, and the clamped value times 16 plus 15 still fits in
        // 64 bits. For example, "1FFFFFFFF" ends at 0xFFFFFFFF.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            overflow = true;
            value = std::numeric_limits<std::uint32_t>::max();
        }
    }
    if (overflow)
        return std::numeric_limits<std::uint32_t>::max();
    const auto result = static_cast<std::uint32_t>(value);
    // The overflow check comes before negation, so "-1" gives 0xFFFFFFFF and an overflowing
    // negative also gives 0xFFFFFFFF.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::string formatHex32(std::uint32_t value)
{
    char text[16];
    // "0x" plus eight digits plus the null is 11 bytes, well inside 16.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::int32_t parseLeadingInt32(std::string_view text)
{
    std::size_t pos = 0;
    const bool negative = skipSpaceAndSign(text, pos);
    // One past the largest magnitude, so INT32_MIN itself is reachable.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        // Clamping keeps the magnitude at most 2^31, so more digits cannot overflow the 64-bit
        // value.
        if (magnitude > limit)
            magnitude = limit;
    }
    if (negative)
        return static_cast<std::int32_t>(-magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

} // namespace quor
