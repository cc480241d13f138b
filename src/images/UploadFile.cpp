/*
 * Writes an upload through three fields: regular_ is set by open, written_ grows with each write,
 * and settled_ is set by finish or abandon. Calls go open, then write any number of times, then
 * finish; if finish never succeeds, the destructor calls abandon, which renames a regular file's
 * bytes to a ".partial" name or deletes the file when nothing was written.
 */
#include "images/UploadFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace quor {

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

} // namespace

UploadFile::UploadFile(std::string path) : path_(std::move(path)) {}

UploadFile::~UploadFile()
{
    if (!settled_)
        abandon();
}

std::optional<std::string> UploadFile::open()
{
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_)
        return systemReason(errno);
    struct stat status {};
    // Only a regular file is later fsynced, renamed or removed; a device or FIFO is left as it is.
    regular_ = ::fstat(fd_.get(), &status) == 0 && S_ISREG(status.st_mode);
    return std::nullopt;
}

std::optional<std::string> UploadFile::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_.get(), bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return systemReason(errno);
        // A write that takes no bytes would loop forever, so it is reported as a full disk.
        if (done == 0)
            return systemReason(ENOSPC);
        written_ += static_cast<std::uint64_t>(done);
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return std::nullopt;
}

std::optional<std::string> UploadFile::finish()
{
    // A file system may take the bytes and only find at the flush that it has no room.
    if (regular_ && ::fsync(fd_.get()) != 0 && errno != EINVAL)
        return systemReason(errno);
    if (!fd_.close())
        return systemReason(errno);
    settled_ = true;
    return std::nullopt;
}

std::string UploadFile::abandon()
{
    settled_ = true;
    fd_.reset();
    if (!regular_)
        return {};
    if (written_ == 0) {
        std::remove(path_.c_str());
        return "nothing was read, so no file is left";
    }
    const std::string partial = path_ + ".partial";
    if (std::rename(path_.c_str(), partial.c_str()) != 0) {
        std::remove(path_.c_str());
        return "the bytes read could not be set aside and were removed";
    }
    return "the " + std::to_string(written_) + " bytes read are kept in " + partial;
}

} // namespace quor
