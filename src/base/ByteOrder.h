#pragma once
// Little-endian field access for every byte layout on the link and in the file formats.
// Layouts are always written and read through these, never by casting structs.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quor {

inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline void writeLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint64_t>(readLe32(bytes, offset)) |
           (static_cast<std::uint64_t>(readLe32(bytes, offset + 4)) << 32);
}

inline void writeLe64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value)
{
    writeLe32(bytes, offset, static_cast<std::uint32_t>(value));
    writeLe32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

} // namespace quor
