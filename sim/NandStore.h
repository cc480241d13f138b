#pragma once
// The NAND images streamed in one link session: command 15 starts an image, data packets of
// command 16 append to it, up to the configured capacity.

#include <cstdint>
#include <span>
#include <vector>

namespace quor {

class NandStore {
public:
    explicit NandStore(std::uint64_t capacity) : capacity_(capacity) {}

    void startImage();
    // False when no image was started or the session's images would exceed the capacity.
    bool append(std::span<const std::uint8_t> bytes);
    const std::vector<std::vector<std::uint8_t>>& images() const { return images_; }
    void clear();

private:
    std::uint64_t capacity_;
    std::uint64_t used_ = 0;
    std::vector<std::vector<std::uint8_t>> images_;
};

} // namespace quor
