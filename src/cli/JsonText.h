#pragma once
// JSON text for the --json report stream.

#include <string>
#include <string_view>

namespace quor {

// The text as a JSON string literal, quotes included. Texts come from the handset and from
// file names, so they may hold control characters or bytes that are not UTF-8: control
// characters are escaped, well-formed UTF-8 passes through, and any other byte is written as
// the code point of the same number (as if the text were Latin-1), so the line always parses.
std::string jsonString(std::string_view text);

} // namespace quor
