/*
 * Copies the input into an anonymous memfd and keeps its /proc/self/fd path. Readers that take
 * only a file name then read the bytes from memory. The descriptor closes with the object, and the
 * path stops resolving.
 */
#include "MemoryFile.h"

#include <cerrno>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace quor::fuzz {

MemoryFile::MemoryFile(std::span<const std::uint8_t> bytes) : fd_(::memfd_create("quor-fuzz-input", MFD_CLOEXEC))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    std::size_t done = 0;
    // write may write only part of the bytes, so the loop continues from where the last call
    // stopped. A result of zero counts as failure, which keeps the loop from spinning forever.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            // errno is saved first because close may change it.
            const int error = errno;
            ::close(fd_);
            throw std::system_error(error, std::generic_category(), "write to memfd");
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The path resolves only while fd_ stays open, so it must not outlive the object.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile()
{
    ::close(fd_);
}

} // namespace quor::fuzz
