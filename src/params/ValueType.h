#pragma once
// The encodings a parameter value can take, numbered as the type keywords of a parameter file
// and the formats of the definition table name them.

namespace quor {

enum class ValueType : int {
    U8 = 0,
    S8 = 1,
    U16 = 2,
    S16 = 3,
    U32 = 4,
    S32 = 5,
    Ascii = 6,
};

} // namespace quor
