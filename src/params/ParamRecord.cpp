/*
 * Encodes one parameter at a time. A begin call stores the identifier, the declared size and the
 * form, and sets the length to zero. appendValue and appendString then add bytes low byte first,
 * and buildPacket checks the length and writes the packet from data(). Each range check raises
 * dwl_exception at the value that broke it, so the compiler stops at the first bad value of an
 * entry.
 */
#include "params/ParamRecord.h"

#include "params/DwlException.h"

#include <algorithm>

namespace quor {

namespace {

// Set in a typed entry's identifier by buildPacket; table entries keep the row identifier as it
// is.
constexpr std::uint32_t kTypedIdFlag = 0x4000;
constexpr std::string_view kStringMarker = "%ascii";

[[noreturn]] void fail(const char* message, ParamErrorKind kind)
{
    throw dwl_exception(message, kind);
}

} // namespace

void ParamRecord::begin(bool tableForm, std::uint32_t id, std::uint32_t size)
{
    tableForm_ = tableForm;
    id_ = id;
    size_ = size;
    // Only the length restarts: bytes of the previous parameter stay in data_ but now lie beyond
    // data().
    length_ = 0;
}

void ParamRecord::beginTypedEntry(std::uint32_t id, std::uint32_t size)
{
    begin(false, id, size);
}

void ParamRecord::beginTableEntry(std::uint32_t id)
{
    begin(true, id, 0);
}

// Clears identifier and size only; tableForm_ and the length keep their values until the next
// begin call.
void ParamRecord::reset()
{
    id_ = 0;
    size_ = 0;
}

std::span<const std::uint8_t> ParamRecord::data() const
{
    // Clamped to the buffer, so a length past the buffer gives the whole buffer and never more.
    return std::span(data_).first(static_cast<std::size_t>(std::min<std::uint64_t>(length_, data_.size())));
}

void ParamRecord::appendByte(std::uint8_t byte)
{
    // A byte past the buffer is dropped but still counted, so buildPacket still sees the true
    // size.
    if (length_ < data_.size())
        data_[static_cast<std::size_t>(length_)] = byte;
    ++length_;
}

void ParamRecord::appendU8(std::int32_t value)
{
    // With strict off, -1 passes and is stored as 0xFF; values of 256 and up are refused either
    // way.
    if (strict_ && value < 0)
        fail("Expecting unsigned value", ParamErrorKind::Type);
    if (value >= 256)
        fail("u8 value overflow", ParamErrorKind::Overflow);
    appendByte(static_cast<std::uint8_t>(value));
}

void ParamRecord::appendS8(std::int32_t value)
{
    // Stored as a two's complement byte: -1 becomes 0xFF and -128 becomes 0x80.
    if (value > 127 || value < -128)
        fail("s8 value overflow", ParamErrorKind::Overflow);
    appendByte(static_cast<std::uint8_t>(value));
}

void ParamRecord::appendU16(std::int32_t value)
{
    if (value < 0)
        fail("Expecting unsigned value", ParamErrorKind::Type);
    if (value >= 65536)
        fail("u16 value overflow", ParamErrorKind::Overflow);
    // Low byte first: 0x1234 is stored as 0x34, 0x12.
    appendByte(static_cast<std::uint8_t>(value));
    appendByte(static_cast<std::uint8_t>(value >> 8));
}

void ParamRecord::appendS16(std::int32_t value)
{
    if (value > 32767 || value < -32768)
        fail("s16 value overflow", ParamErrorKind::Overflow);
    appendByte(static_cast<std::uint8_t>(value));
    appendByte(static_cast<std::uint8_t>(value >> 8));
}

void ParamRecord::appendU32(std::int32_t value)
{
    // No range check, because every int32 fits; the same bits serve U32 and S32. For example, -1
    // becomes FF FF FF FF and 0x01020304 becomes 04 03 02 01.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        appendByte(static_cast<std::uint8_t>(bits >> shift));
}

void ParamRecord::appendValue(std::int32_t value, int typeCode)
{
    switch (static_cast<ValueType>(typeCode)) {
    case ValueType::U8:
        appendU8(value);
        break;
    case ValueType::S8:
        appendS8(value);
        break;
    case ValueType::U16:
        appendU16(value);
        break;
    case ValueType::S16:
        appendS16(value);
        break;
    case ValueType::U32:
    case ValueType::S32:
        appendU32(value);
        break;
    // Ascii (6) and any unknown code land here and append nothing; strings go through appendString
    // instead.
    default:
        break;
    }
}

void ParamRecord::appendString(std::string_view token)
{
    // Cuts off the marker's length from the end; a token shorter than the marker leaves empty
    // text. Example: token "AB  %ascii" with declared size 4 gives text "AB  ", trimmed to "AB",
    // stored as 'A', 'B', 0, 0, and the length grows by 4.
    std::string_view text =
        token.substr(0, token.size() >= kStringMarker.size() ? token.size() - kStringMarker.size() : 0);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Exactly `size` bytes, however large the file declared it; only the front is kept.
    const std::uint64_t count = size_;
    // This is the room left in the buffer, 0 once the length has passed it. Only that many bytes
    // are written, but the full count is still added to the length.
    const std::uint64_t room = length_ < data_.size() ? data_.size() - length_ : 0;
    const std::uint64_t kept = std::min(count, room);
    for (std::uint64_t i = 0; i < kept; ++i)
        data_[static_cast<std::size_t>(length_ + i)] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    length_ += count;
}

std::size_t ParamRecord::buildPacket(std::span<std::uint8_t> destination)
{
    // Table entries take their size from the bytes appended; typed entries must match their
    // declared size exactly.
    std::uint32_t id = id_;
    std::uint64_t size = length_;
    if (!tableForm_) {
        id |= kTypedIdFlag;
        if (length_ > size_)
            fail("Too much data", ParamErrorKind::SizeMismatch);
        if (length_ < size_)
            fail("Not enough data", ParamErrorKind::SizeMismatch);
        size = size_;
    }
    // In 64 bits: a declared size near 2^32 must not wrap past this test.
    if (size + ParamPacket::kOverhead >= ParamPacket::kLimit)
        fail("parameter too large", ParamErrorKind::TooLarge);
    // The identifier is cut to 16 bits, with 0x4000 set for typed entries. For example, a typed id
    // 0x12 with size 2 and two bytes goes out as 0x4012.
    const std::size_t written = ParamPacket::write(destination, static_cast<std::uint16_t>(id), data());
    // After this, size() reports the data size sent for either form.
    size_ = static_cast<std::uint32_t>(size);
    return written;
}

} // namespace quor
