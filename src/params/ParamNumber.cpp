/*
 * Turns the digit text of a number into the 32-bit signed value it is stored as. The value builds
 * up in 64 bits, and the bound is checked after every digit, so an overlong number throws before
 * the accumulator could overflow.
 */
#include "params/ParamNumber.h"

#include "params/DwlException.h"

namespace quor {

namespace {

constexpr std::uint64_t kUnsignedLimit = 0xFFFFFFFFu;
// Largest magnitude allowed after '-', because -2147483648 is the lowest 32-bit signed value.
constexpr std::uint64_t kNegativeLimit = 0x80000000u;

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

} // namespace

std::int32_t hexParamNumber(std::string_view digits)
{
    std::uint64_t value = 0;
    for (char c : digits) {
        value = (value << 4) | static_cast<std::uint64_t>(hexDigitValue(c));
        if (value > kUnsignedLimit)
            throw dwl_exception("Bad hex number", ParamErrorKind::Type);
    }
    // For example, "FFFFFFFF" is 4294967295, which is within the limit, and its bit pattern reads
    // back as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t decimalParamNumber(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::uint64_t limit = negative ? kNegativeLimit : kUnsignedLimit;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit)
            throw dwl_exception("Number out of range", ParamErrorKind::Type);
    }
    // The negation wraps in unsigned 64-bit arithmetic: for "-5", the low 32 bits are 0xFFFFFFFB,
    // which read back as -5.
    const auto bits = static_cast<std::uint32_t>(negative ? (0 - magnitude) : magnitude);
    return static_cast<std::int32_t>(bits);
}

} // namespace quor
