#include "images/TemporaryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quor {

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), held_(std::move(other.held_))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        held_ = std::move(other.held_);
    }
    return *this;
}

bool TemporaryFile::remove() noexcept
{
    if (path_.empty())
        return true;
    std::error_code error;
    std::filesystem::remove(path_, error);
    const bool gone = !error;
    path_.clear();
    // Let go of the lock only once the name is gone, so that a sweep never finds it unheld.
    held_.reset();
    return gone;
}

bool TemporaryFile::createHeld()
{
    if (tryCreateHeld())
        return true;
    // Never ours: a file of that name that another owner holds must stay.
    path_.clear();
    return false;
}

bool TemporaryFile::tryCreateHeld()
{
    // A sweep may take an unheld file of this name between our open and our lock, and
    // delete it: the name then no longer leads to what we hold, and we start again.
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            return false;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0)
            return false;
        if (::stat(path_.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        if (::ftruncate(fd.get(), 0) != 0)
            return false;
        held_ = std::move(fd);
        return true;
    }
    return false;
}

} // namespace quor
