#pragma once
// The parameter being compiled: its identifier, declared size and encoded bytes, until it is
// complete and becomes a packet.
//
// Sizes come from the file, so the record counts every byte appended but stores only what a
// packet can carry; a parameter with more is refused when its packet is built, with the same
// error it would get if every byte had been kept.

#include "params/ParamPacket.h"
#include "params/ValueType.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quor {

class ParamRecord {
public:
    // Strict checking refuses negative values for u8; without it they are stored as bytes.
    explicit ParamRecord(bool strict = true) : strict_(strict) {}

    // An entry with identifier and size written in the file.
    void beginTypedEntry(std::uint32_t id, std::uint32_t size);
    // An entry laid out by the definition table: the size follows from the data.
    void beginTableEntry(std::uint32_t id);

    // Encodes a value as type code 0 to 5 (ValueType); other codes append nothing.
    void appendValue(std::int32_t value, int typeCode);
    void appendValue(std::int32_t value, ValueType type) { appendValue(value, static_cast<int>(type)); }
    // A STRING token (text and its "%ascii"): trailing spaces dropped, then cut or padded
    // with zero bytes to exactly the declared size.
    void appendString(std::string_view token);

    std::uint64_t dataLength() const { return length_; }
    std::uint64_t packetLength() const { return length_ + ParamPacket::kOverhead; }
    // The bytes kept: all of them for any parameter a packet can carry.
    std::span<const std::uint8_t> data() const;

    // Checks the size (typed: data against the declared size; both: the packet limit), then
    // writes the packet into `destination` and returns its length. Typed entries go out with
    // bit 0x4000 set in their identifier.
    std::size_t buildPacket(std::span<std::uint8_t> destination);

    void reset();

    bool tableForm() const { return tableForm_; }
    bool strict() const { return strict_; }
    std::uint32_t id() const { return id_; }
    std::uint32_t size() const { return size_; }

private:
    void begin(bool tableForm, std::uint32_t id, std::uint32_t size);
    void appendByte(std::uint8_t byte);
    void appendU8(std::int32_t value);
    void appendS8(std::int32_t value);
    void appendU16(std::int32_t value);
    void appendS16(std::int32_t value);
    void appendU32(std::int32_t value);

    bool tableForm_ = false;
    bool strict_;
    std::uint32_t id_ = 0;
    std::uint32_t size_ = 0;
    std::uint64_t length_ = 0;
    std::array<std::uint8_t, ParamPacket::kMaxData> data_{};
};

} // namespace quor
