#pragma once
// An input handed to code that only reads files by path: the bytes live in an anonymous
// in-memory file, reachable as /proc/self/fd/N for as long as the object lives. Nothing
// touches the disk, however many inputs a fuzzer runs.

#include <cstdint>
#include <span>
#include <string>

namespace quor::fuzz {

class MemoryFile {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace quor::fuzz
