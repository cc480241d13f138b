/*
 * Reads a regular file's identity from stat data, by descriptor or by path, and gives each proof
 * block's length from the recorded size.
 */
#include "job/ImageProof.h"

#include <algorithm>
#include <sys/stat.h>

namespace quor {

namespace {

std::optional<FileIdentity> identityFrom(const struct stat& info)
{
    // Anything but a regular file gets no identity.
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds become one count, so a change within the same second still alters
    // the identity.
    identity.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    return identity;
}

} // namespace

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return identityFrom(info);
}

std::optional<FileIdentity> identityOfPath(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identityFrom(info);
}

std::size_t ImageProof::blockLength(std::size_t index) const
{
    const std::uint64_t start = std::uint64_t{index} * kProofBlockSize;
    if (start >= identity.size)
        return 0;
    // A 600 KiB file has block 2 start at 512 KiB and run 88 KiB; block 3 starts past the end and
    // gives 0.
    return static_cast<std::size_t>(std::min<std::uint64_t>(kProofBlockSize, identity.size - start));
}

} // namespace quor
