#pragma once
// What the scanner tells the grammar about the token it returns. The text is empty unless
// the token is a NAME or a STRING; of the numbers only the one that fits the token is set.

#include <cstdint>
#include <string>

namespace quor {

struct SemanticValue {
    std::int32_t number = 0;   // NUMBER
    std::string text;          // NAME (without the W), STRING (with its "%ascii")
    std::int32_t typeCode = 0; // TYPE_*: a ValueType number
};

} // namespace quor
