/*
 * Builds quordl's messages about files. Each message names the path made absolute and normalised,
 * and system failures add strerror's text for errno. readProblem really opens the file to learn
 * whether it can be read. writeProblem only inspects the path with stat and access, so it creates
 * nothing.
 */
#include "cli/FileProblem.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quor {

namespace fs = std::filesystem;

namespace {

std::string folderProblem(const std::string& path)
{
    return fullPath(path) + " is a folder, not a file";
}

} // namespace

std::string fullPath(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // If absolute fails, the path as given is normalised instead. Run in /home/op, "images/."
    // normalises to /home/op/images/ and the trailing slash is then dropped; the size check keeps
    // "/" itself.
    std::string full = (ec ? fs::path(path) : absolute).lexically_normal().string();
    if (full.size() > 1 && full.back() == '/')
        full.pop_back(); // "images/." names the folder images
    return full;
}

std::string systemProblem(const char* verb, const std::string& path, int error)
{
    return std::string("cannot ") + verb + " " + fullPath(path) + ": " + std::strerror(error);
}

std::string readProblem(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO. Opening a folder read-only can succeed,
    // hence the fstat check below, as well as the EISDIR case.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return errno == EISDIR ? folderProblem(path) : systemProblem("open", path, errno);
    struct stat info {};
    const bool folder = ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode);
    return folder ? folderProblem(path) : std::string();
}

std::string writeProblem(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return folderProblem(path);
        // An existing file needs write permission, which access checks with the real user ID.
        return ::access(path.c_str(), W_OK) == 0 ? std::string() : systemProblem("write", path, errno);
    }
    // Any stat failure other than a missing path, such as EACCES on a folder along the way, is
    // reported as the create failing.
    if (errno != ENOENT)
        return systemProblem("create", path, errno);
    // A file yet to be made: its folder must exist and take new files.
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as out.bin has no parent, so the current folder is checked.
    if (folder.empty())
        folder = ".";
    // W_OK is needed to add an entry to the folder and X_OK to reach through it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return systemProblem("create", path, errno);
    return {};
}

} // namespace quor
