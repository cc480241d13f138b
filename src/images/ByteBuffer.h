#pragma once
// An owned byte array of fixed size whose content starts unset: large image buffers are
// filled by the reader or the inflater, so clearing them first would only cost time, and
// pages never written are never committed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace quor {

class ByteBuffer {
public:
    ByteBuffer() = default;

    // None when the memory cannot be had: sizes come from files and the handset.
    static std::optional<ByteBuffer> allocate(std::size_t size)
    {
        ByteBuffer buffer;
        buffer.bytes_.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
        if (!buffer.bytes_)
            return std::nullopt;
        buffer.size_ = size;
        return buffer;
    }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace quor
