/*
 * Maps the parameter compiler's result codes to their fixed texts, and its error kinds to result
 * codes, both by lookup in constant tables. resultText searches the code and text pairs in order,
 * and resultCodeForErrorKind indexes the kind table directly, with the syntax code for anything
 * outside it.
 */
#include "job/ResultCodes.h"

#include <array>
#include <utility>

namespace quor {

namespace {

// Each code appears once, so the first match in resultText is the only one and the order of
// entries does not matter.
constexpr std::array<std::pair<int, std::string_view>, 10> kResultTexts = {{
    {RESULT_OK, "Process successful"},
    {RESULT_E2P_FILE_IO, "EEPROM parameters : File I/O error (file not found, ...)"},
    {RESULT_E2P_DEPRECATED,
     "EEPROM parameters : The file uses some old format\t\tfeatures now deprecated,this file must be (at least "
     "partially)\t\tconverted to a newer format"},
    {RESULT_E2P_SYNTAX, "EEPROM parameters : Parse error or syntax error, the file must be corrected"},
    {RESULT_E2P_TYPE, "EEPROM parameters : Type error"},
    {RESULT_E2P_UNKNOWN_PARAMETER,
     "EEPROM parameters : Unknown parameter, the parameter must be rewritten in new format"},
    {RESULT_E2P_OVERFLOW, "EEPROM parameters : Overflow - too big absolute value for the specified integer class"},
    {RESULT_E2P_TOO_LARGE, "EEPROM parameters : The specified parameter is too large: maximum size is 255 bytes"},
    {RESULT_E2P_SIZE_MISMATCH, "EEPROM parameters : The data to fill the parameter with exceeds the parameter size"},
    {RESULT_E2P_COMMUNICATION, "EEPROM parameters : Problem during RS232 communication"},
}};

// Indexed by error kind.
constexpr std::array<int, 11> kCodeOfKind = {
    RESULT_E2P_SYNTAX,            // 0 general: an internal error reads as a broken file
    RESULT_E2P_FILE_IO,           // 1 file access
    RESULT_E2P_DEPRECATED,        // 2 deprecated form
    RESULT_E2P_SYNTAX,            // 3 syntax
    RESULT_E2P_TYPE,              // 4 type
    RESULT_E2P_UNKNOWN_PARAMETER, // 5 unknown parameter
    RESULT_E2P_OVERFLOW,          // 6 overflow
    RESULT_E2P_TOO_LARGE,         // 7 parameter too large
    RESULT_E2P_SIZE_MISMATCH,     // 8 size mismatch
    RESULT_E2P_TYPE,              // 9 bit field
    RESULT_E2P_COMMUNICATION,     // 10 communication
};

} // namespace

// A plain scan of ten pairs; a number not in the table, such as 79 or -1, falls through to an
// empty view. The views point at string literals and stay valid for the whole program.
std::string_view resultText(int code)
{
    for (const auto& [known, text] : kResultTexts)
        if (known == code)
            return text;
    return {};
}

// The kind is unsigned, so one bound check covers every bad value: 11 or 4000000000 both give
// RESULT_E2P_SYNTAX, and kind 9 gives RESULT_E2P_TYPE (73).
int resultCodeForErrorKind(std::uint32_t kind)
{
    if (kind >= kCodeOfKind.size())
        return RESULT_E2P_SYNTAX;
    return kCodeOfKind[kind];
}

} // namespace quor
