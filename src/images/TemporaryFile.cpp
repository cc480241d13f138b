#include "images/TemporaryFile.h"

#include <system_error>
#include <utility>

namespace quor {

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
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
    return gone;
}

} // namespace quor
