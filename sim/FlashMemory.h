#pragma once
// The bytes behind the simulated NOR flash, in one mapping: anonymous memory for a handset
// without a state folder, or the folder's flash.bin mapped shared and read-only, so that every
// change lands in the file as it is made and the system writes back only the pages that
// changed. Nothing is read whole at the start (pages come in as they are touched) nor written
// whole at the end. Changes to a file go through the file (pwrite), not the mapping: a first
// store to a clean page of a shared mapping is a page fault, dear where faults are (a
// virtual machine), and a sector is 32 of them; one write call carries the whole run.

#include "base/UniqueFd.h"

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

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Anonymous memory only: where its bytes are changed in place.
    std::span<std::uint8_t> writableBytes() const
    {
        return fileBacked() ? std::span<std::uint8_t>{} : std::span{data_, size_};
    }
    bool fileBacked() const { return static_cast<bool>(fd_); }

    // Puts bytes at `offset` (inside the memory), or `length` copies of `value`. A file that
    // cannot be written keeps its old bytes, and the first such problem is kept.
    void store(std::size_t offset, std::span<const std::uint8_t> bytes);
    void fill(std::size_t offset, std::size_t length, std::uint8_t value);
    // Empty while every store reached the file.
    const std::string& writeProblem() const { return writeProblem_; }

private:
    FlashMemory(std::uint8_t* data, std::size_t size, UniqueFd fd, std::filesystem::path file = {})
        : data_(data), size_(size), fd_(std::move(fd)), file_(std::move(file))
    {
    }
    void unmap() noexcept;
    bool writeFile(std::size_t offset, std::span<const std::uint8_t> bytes);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    UniqueFd fd_; // the mapped file's, kept open for the stores; none for anonymous memory
    std::filesystem::path file_;
    std::string writeProblem_;
};

} // namespace quor
