/*
 * Both functions share one loop that calls pread or pwrite at an advancing offset until the span
 * is used up, retrying a call that EINTR interrupted.
 */
#include "sim/PositionedIo.h"

#include <cerrno>
#include <unistd.h>

namespace quor {

namespace {

template <typename Byte, typename Move> bool moveWhole(std::span<Byte> bytes, std::uint64_t at, Move move)
{
    while (!bytes.empty()) {
        const ssize_t n = move(bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would otherwise repeat forever at the same offset; EIO gives the caller an
        // errno to report.
        if (n == 0)
            errno = EIO; // nothing moved and no reason given: the file ends or is full
        if (n <= 0)
            return false;
        // After a short transfer, the next call continues where this one stopped.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

bool writeWholeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t at)
{
    return moveWhole(bytes, at, [fd](const std::uint8_t* data, std::size_t size, off_t offset) {
        return ::pwrite(fd, data, size, offset);
    });
}

bool readWholeAt(int fd, std::span<std::uint8_t> bytes, std::uint64_t at)
{
    return moveWhole(bytes, at, [fd](std::uint8_t* data, std::size_t size, off_t offset) {
        return ::pread(fd, data, size, offset);
    });
}

} // namespace quor
