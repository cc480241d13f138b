/*
 * Resolves a table entry against the definition table. findParamDefinition picks the row by name,
 * elementCount decides how many elements it has, and each element's descriptor gives its width
 * through elementFormat. A plain element takes one value, while a bit-field element packs several
 * values into one word through packBitFieldWord. Values are read through ValueCursor and appended
 * to the record, whose own range checks still apply.
 */
#include "params/ParamResolution.h"

#include "params/DwlException.h"

#include <string>

namespace quor {

namespace {

[[noreturn]] void fail(const std::string& message, ParamErrorKind kind)
{
    throw dwl_exception(message, kind);
}

// The ValueType passed to appendValue, and the word width in bytes that bit-field packing fills.
struct ElementFormat {
    ValueType type;
    unsigned bytes;
};

// The format's second character decides the width; every element is encoded unsigned.
ElementFormat elementFormat(std::string_view format)
{
    // A format shorter than two characters yields a NUL selector and counts as unknown. For
    // example, "%u" and "%x" both give U16 over 2 bytes.
    const char selector = format.size() >= 2 ? format[1] : '\0';
    switch (selector) {
    case 'd':
        return {ValueType::U8, 1};
    case 'u':
    case 'x':
        return {ValueType::U16, 2};
    case 'l':
        return {ValueType::U32, 4};
    case 'c':
        fail("Deprecated function, convert to new format", ParamErrorKind::Deprecated);
    default:
        fail("Unknown type, check definitions", ParamErrorKind::Syntax);
    }
}

class ValueCursor {
public:
    // peek and take do not check bounds, so each caller calls requireValue first.
    explicit ValueCursor(std::span<const std::int32_t> values) : values_(values) {}
    bool exhausted() const { return next_ >= values_.size(); }
    std::int32_t peek() const { return values_[next_]; }
    std::int32_t take() { return values_[next_++]; }

private:
    std::span<const std::int32_t> values_;
    std::size_t next_ = 0;
};

void requireValue(const ValueCursor& values)
{
    if (values.exhausted())
        fail("Not enough data", ParamErrorKind::SizeMismatch);
}

// The width written after a ':' of a bit-field declaration, read as a number is read from a
// stream: blanks skipped, then digits. 0 when there are none.
unsigned fieldWidth(std::string_view text)
{
    std::size_t i = 0;
    // Example: " 12;" gives 12 and "x" gives 0. A long run of digits stops at the first value
    // above 1000.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    unsigned width = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        width = width * 10 + static_cast<unsigned>(text[i] - '0');
        if (width > 1000) // far past any word; the overflow test below refuses it
            break;
    }
    return width;
}

// One value per field of the declaration; the first field lands in the most significant bits.
std::int32_t packBitFieldWord(std::string_view declaration, unsigned bytes, ValueCursor& values)
{
    // Example: declaration "a:3 b:5" over 1 byte with values 5 and 17. First, 5 fits in 3 bits and
    // packed is 5. Then 17 fits in 5 bits and packed becomes (5 << 5) | 17 = 177. used reaches 8,
    // the whole word.
    const unsigned wordBits = 8 * bytes;
    unsigned used = 0;
    std::uint64_t packed = 0;
    std::string_view rest = declaration;
    for (auto colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
        // Each colon takes one value; requireValue runs first so that peek and take stay in range.
        requireValue(values);
        rest.remove_prefix(colon + 1);
        const unsigned width = fieldWidth(rest);
        if (width == 0)
            fail("Missing bit field value", ParamErrorKind::BitField);
        if (used + width > wordBits)
            fail("Bit field overflow", ParamErrorKind::BitField);
        const auto value = static_cast<std::uint32_t>(values.peek());
        // At width 32 every value fits, and a 32-bit shift of a uint32 is undefined, so the test
        // is skipped.
        if (width < 32 && (value >> width) != 0)
            fail("Invalid bit field value", ParamErrorKind::BitField);
        packed = (packed << width) | value;
        used += width;
        values.take();
    }
    // The fields must fill the word exactly; fewer bits, or a declaration without any colon, is
    // refused.
    if (used < wordBits)
        fail("Incorrect bit fields declaration", ParamErrorKind::BitField);
    // packed holds at most 32 bits here. A 4-byte word can come out negative, which appendU32
    // stores bit for bit.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed));
}

unsigned elementCount(const ParamDefinition& row)
{
    // A first descriptor with the repeat code, and not bit fields, carries the count in bits 3 to
    // 10; otherwise the row's count is used. Either way only 8 bits count, so a row has at most
    // 255 elements.
    if (!row.descriptors.empty()) {
        const std::uint16_t flags = row.descriptors.front().flags;
        if (flags != ELEMENT_BIT_FIELDS && (flags & 7) == ELEMENT_REPEAT)
            return (flags >> 3) & 0xFF;
    }
    return row.count & 0xFF;
}

} // namespace

const ParamDefinition* findParamDefinition(std::span<const ParamDefinition> table, std::string_view name)
{
    // Linear scan; when names repeat, the earlier row wins.
    for (const auto& row : table)
        if (row.name == name)
            return &row;
    return nullptr;
}

void resolveTableEntry(std::span<const ParamDefinition> table, std::string_view name,
                       std::span<const std::int32_t> values, ParamRecord& record)
{
    const ParamDefinition* row = findParamDefinition(table, name);
    if (!row)
        fail("Unknown parameter " + std::string(name), ParamErrorKind::UnknownParameter);
    // Begun before any value is checked, so the record holds this row's identifier even when
    // resolution fails part-way.
    record.beginTableEntry(row->id);

    ValueCursor cursor(values);
    const unsigned count = elementCount(*row);
    std::size_t current = 0;
    // Counts elements, not values: a bit-field element takes several values but counts once.
    // Example: count 3 with one U8 descriptor lacking ELEMENT_NEXT reads three values as three
    // bytes under that one descriptor.
    for (unsigned element = 0; element < count; ++element) {
        requireValue(cursor);
        // A row whose elements outnumber its descriptors is a broken definition, not a
        // broken file; it must not read past the descriptor list either way.
        if (current >= row->descriptors.size())
            fail("Unknown type, check definitions", ParamErrorKind::Syntax);
        const ElementDescriptor& descriptor = row->descriptors[current];
        const ElementFormat format = elementFormat(descriptor.format);
        if (descriptor.flags == ELEMENT_BIT_FIELDS) {
            record.appendValue(packBitFieldWord(descriptor.label, format.bytes, cursor), format.type);
            ++current;
        } else {
            record.appendValue(cursor.take(), format.type);
            // A descriptor without ELEMENT_NEXT is reused by the following elements; bit-field
            // descriptors always advance.
            if (descriptor.flags & ELEMENT_NEXT)
                ++current;
        }
    }
    // Every value must be used; values left after the last element are refused here.
    if (!cursor.exhausted())
        fail("Too many elements", ParamErrorKind::SizeMismatch);
}

} // namespace quor
