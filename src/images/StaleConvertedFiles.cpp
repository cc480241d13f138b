/*
 * Builds and recognizes converted file names and sweeps a folder of the ones left behind. The
 * sweep keeps entries whose names match and skips non-regular files and symlinks. removeIfUnheld
 * then tries a non-blocking exclusive flock: a file that a live holder still locks fails the lock
 * and stays. A file that does lock is unlinked only if its path still names the same device and
 * inode.
 */
#include "images/StaleConvertedFiles.h"

#include "base/UniqueFd.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quor {

namespace {

constexpr std::string_view kMarker = ".flash.thread";

// Whether the file is a regular one that nobody holds; it is then deleted, under our own
// lock, only if the name still leads to what we locked.
bool removeIfUnheld(const std::filesystem::path& path)
{
    // O_NOFOLLOW refuses a symlink as the last component, and O_NONBLOCK keeps open from waiting
    // on a special file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat locked {};
    struct stat named {};
    // Comparing lstat of the name with fstat of the open descriptor catches a file that was
    // renamed or replaced between the open and the unlink.
    if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode) || ::lstat(path.c_str(), &named) != 0 ||
        named.st_dev != locked.st_dev || named.st_ino != locked.st_ino)
        return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace

std::string convertedFilePath(const std::string& sourcePath, pid_t threadId)
{
    return sourcePath + std::string(kMarker) + std::to_string(threadId);
}

bool isConvertedFileName(const std::string& fileName)
{
    const std::size_t marker = fileName.rfind(kMarker);
    if (marker == std::string::npos || marker == 0)
        return false;
    const std::string_view digits = std::string_view(fileName).substr(marker + kMarker.size());
    // At most 10 digits, enough for any 32-bit id. "a.cfg.flash.thread12" matches, but
    // ".flash.thread1" does not, because its last marker starts at position 0.
    return !digits.empty() && digits.size() <= 10 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::filesystem::path> sweepStaleConvertedFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    // A folder that cannot be opened gives no entries, so the result is an empty list rather than
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code typeError;
        if (!isConvertedFileName(entry.path().filename().string()) || !entry.is_regular_file(typeError) ||
            entry.is_symlink(typeError))
            continue;
        if (removeIfUnheld(entry.path()))
            removed.push_back(entry.path());
    }
    return removed;
}

} // namespace quor
