#pragma once
// Result codes of the EEPROM parameter compiler: 0 for success, 70 to 78 for the kinds of
// failure, each with one fixed text.

#include <cstdint>
#include <string_view>

namespace quor {

inline constexpr int RESULT_OK = 0;
inline constexpr int RESULT_E2P_FILE_IO = 70;
inline constexpr int RESULT_E2P_DEPRECATED = 71;
inline constexpr int RESULT_E2P_SYNTAX = 72;
inline constexpr int RESULT_E2P_TYPE = 73;
inline constexpr int RESULT_E2P_UNKNOWN_PARAMETER = 74;
inline constexpr int RESULT_E2P_OVERFLOW = 75;
inline constexpr int RESULT_E2P_TOO_LARGE = 76;
inline constexpr int RESULT_E2P_SIZE_MISMATCH = 77;
inline constexpr int RESULT_E2P_COMMUNICATION = 78;

// The fixed text of a code; an empty text for a number that is not a result code.
std::string_view resultText(int code);

// The code for an error kind of the parameter compiler (0 General ... 10 Communication).
// Kinds the compiler does not know count as syntax errors.
int resultCodeForErrorKind(std::uint32_t kind);

} // namespace quor
