/*
 * Small Linux path helpers. They find the running program through /proc/self/exe, find the home
 * directory, split names at the last slash or backslash, join a name onto a working directory, and
 * read a regular file's length. Failures give an empty string or 0, not an error.
 */
#include "base/PathUtil.h"

#include "base/UniqueFd.h"

#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quor {

namespace {

std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

} // namespace

std::string programFilePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither adds a null nor reports truncation. A result that fills the buffer may
        // therefore be cut off, so the buffer is doubled (4096 to 8192 and so on) and the call is
        // retried.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string programDirectory()
{
    const std::string program = programFilePath();
    const std::size_t cut = lastSeparator(program);
    // With no separator, the directory is empty.
    return cut == std::string::npos ? std::string() : program.substr(0, cut);
}

std::string homeDirectory()
{
    // A non-empty HOME wins. Otherwise the password entry of the effective user is used.
    if (const char* home = ::getenv("HOME"); home && *home)
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no limit, so 16384 bytes are used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

std::string fileNamePart(const std::string& path)
{
    const std::size_t cut = lastSeparator(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string extensionPart(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    // The last dot anywhere is used, so "a.tar.gz" gives "gz". Without a dot, the whole path is
    // returned.
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

bool stripTrailingSeparator(std::string& path)
{
    // The root "/" is kept, and only one separator is removed, so "a//" becomes "a/".
    if (path.empty() || path == "/")
        return false;
    if (path.back() != '/' && path.back() != '\\')
        return false;
    path.pop_back();
    return true;
}

std::string pathInWorkingDir(const std::string& workingDir, const std::string& name)
{
    // Absolute names are returned unchanged; any other name is joined to the working directory
    // with "/".
    if (!name.empty() && name.front() == '/')
        return name;
    return workingDir + "/" + name;
}

std::uint32_t fileLength(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); // a FIFO must not block
    if (!fd)
        return 0;
    struct stat info {};
    // Anything that is not a regular file gives 0, the same as a file that cannot be opened.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // Sizes beyond 32 bits are clamped to 0xFFFFFFFF.
    return static_cast<std::uint64_t>(info.st_size) > max ? max : static_cast<std::uint32_t>(info.st_size);
}

} // namespace quor
