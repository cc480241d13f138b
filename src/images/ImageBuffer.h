#pragma once
// One file read whole into memory: the boot images and the FDI images.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quor {

class ImageBuffer {
public:
    ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Reads the file whole. A file that cannot be opened leaves earlier data in place; an
    // empty file, a short read or a file too large to hold leaves no data.
    bool load(const std::string& path);

    bool hasData() const { return !data_.empty(); }
    std::span<const std::uint8_t> data() const { return data_; }
    std::uint32_t length() const { return static_cast<std::uint32_t>(data_.size()); }
    // Hands the data over; the buffer is left without data.
    std::vector<std::uint8_t> release() { return std::move(data_); }

private:
    std::vector<std::uint8_t> data_;
};

} // namespace quor
