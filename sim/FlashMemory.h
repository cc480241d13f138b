#pragma once
// The bytes behind the simulated NOR flash, in one mapping: anonymous memory for a handset
// without a state folder, or the folder's flash.bin mapped shared, so that every change lands
// in the file as it is made and the system writes back only the pages that changed. Nothing is
// read whole at the start (pages come in as they are touched) nor written whole at the end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quor {

class FlashMemory {
public:
    // Zero-filled memory of that size, committed page by page as it is written. Throws
    // std::bad_alloc when the address space cannot be had.
    static FlashMemory anonymous(std::size_t size);
    // The file mapped: created erased (0xFF) when absent; a file of another size is kept as far
    // as it fits, its new part erased. None with `problem` set when that cannot be done.
    static std::optional<FlashMemory> mapFile(const std::filesystem::path& file, std::size_t size,
                                              std::string& problem);

    FlashMemory(FlashMemory&& other) noexcept;
    FlashMemory& operator=(FlashMemory&& other) noexcept;
    FlashMemory(const FlashMemory&) = delete;
    FlashMemory& operator=(const FlashMemory&) = delete;
    ~FlashMemory();

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }
    bool fileBacked() const { return fileBacked_; }

private:
    FlashMemory(std::uint8_t* data, std::size_t size, bool fileBacked)
        : data_(data), size_(size), fileBacked_(fileBacked)
    {
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool fileBacked_ = false;
};

} // namespace quor
