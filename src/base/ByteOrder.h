#pragma once
// Little-endian field access for every byte layout on the link and in the file formats, and
// host-order access for the few formats that take the writing machine's order (usbmon
// captures). Layouts are always written and read through these, never by casting structs.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace quor {

inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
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

// An integer field in the order of the machine running this.
template <typename T> void writeHost(std::span<std::uint8_t> bytes, std::size_t offset, T value)
{
    using U = std::make_unsigned_t<T>;
    const auto raw = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = std::endian::native == std::endian::little ? i : sizeof(T) - 1 - i;
        bytes[offset + i] = static_cast<std::uint8_t>(raw >> (8 * shift));
    }
}

template <typename T> T readHost(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    using U = std::make_unsigned_t<T>;
    U raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = std::endian::native == std::endian::little ? i : sizeof(T) - 1 - i;
        raw = static_cast<U>(raw | static_cast<U>(static_cast<U>(bytes[offset + i]) << (8 * shift)));
    }
    return static_cast<T>(raw);
}

} // namespace quor
