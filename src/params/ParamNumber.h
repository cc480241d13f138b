#pragma once
// Numbers as a parameter file writes them. Values travel as 32-bit signed integers; the
// encoders decide later what fits. A number that no 32-bit value can hold is refused here
// rather than wrapped into something the handset would store.

#include <cstdint>
#include <string_view>

namespace quor {

// Hexadecimal digits (without "0x") read as an unsigned 32-bit number; 0x80000000 and above
// arrive negative. More than 32 bits of value: "Bad hex number".
std::int32_t hexParamNumber(std::string_view digits);

// An optional '-' and decimal digits. Accepted from -2147483648 to 4294967295: values above
// 2147483647 keep their 32-bit pattern, as the same number written in hexadecimal does.
// Anything further out: "Number out of range".
std::int32_t decimalParamNumber(std::string_view text);

} // namespace quor
