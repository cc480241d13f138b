#pragma once
// The built-in layouts of table entries: for each known parameter name its identifier and
// how the numbers written under it become bytes.

#include <cstdint>
#include <span>
#include <string_view>

namespace quor {

// Flags of an element descriptor.
inline constexpr std::uint16_t ELEMENT_NEXT = 0x01;       // the next element uses the next descriptor
inline constexpr std::uint16_t ELEMENT_REPEAT = 0x02;     // on the first descriptor: count in bits 3..10
inline constexpr std::uint16_t ELEMENT_BIT_FIELDS = 0x04; // exactly this: a packed bit-field word

constexpr std::uint16_t repeatedElement(unsigned count)
{
    return static_cast<std::uint16_t>(((count & 0xFF) << 3) | ELEMENT_REPEAT);
}

struct ElementDescriptor {
    std::string_view label;  // element name; for a bit-field word its "name:width ..." fields
    std::string_view format; // "%d" one byte, "%u"/"%x" two, "%lu"/"%lx" four, "%c" deprecated
    std::uint16_t flags;
};

struct ParamDefinition {
    std::string_view name; // as written after the W; compared case-sensitively
    std::uint16_t id;
    std::uint16_t declaredSize; // as documented; the data length comes from the elements
    std::uint16_t count;        // elements, unless the first descriptor repeats itself
    std::span<const ElementDescriptor> descriptors;
};

// The 117 rows, in the order they are searched.
std::span<const ParamDefinition> paramDefinitions();

} // namespace quor
