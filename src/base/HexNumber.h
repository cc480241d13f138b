#pragma once
// Hexadecimal and decimal number texts as the settings file holds them. Shared with the
// advanced page and the command line, which accept the same forms the file does.

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

// Always base 16, prefix or not ("100" is 0x100). Leading white space, an optional sign and an
// optional "0x"/"0X" are accepted; parsing stops at the first non-hex character; no digits
// gives 0; a value beyond 32 bits gives 0xFFFFFFFF. A minus sign negates modulo 2^32.
std::uint32_t parseHex32(std::string_view text);

// "0x%08X": lower-case x, eight upper-case zero-padded digits.
std::string formatHex32(std::uint32_t value);

// The decimal integer at the start of the text: optional leading white space and sign, then
// digits up to the first non-digit; 0 without digits. Saturates at the 32-bit limits.
std::int32_t parseLeadingInt32(std::string_view text);

} // namespace quor
