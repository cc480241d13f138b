/*
 * Reads and writes whole files through C stdio and turns each failure into a sentence using the
 * FileProblem helpers. Reading first asks readProblem, so a folder or a path that will not open is
 * refused in words before fopen is tried. Writing creates or replaces the file; when the write or
 * the close fails, a partial regular file is removed.
 */
#include "cli/FileBytes.h"

#include "cli/FileProblem.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace quor {

namespace {

// Lets unique_ptr close the stream on every early return; writeWholeFile releases it instead, so
// that it can see fclose's result.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A file cut short by a failed write would pass for the whole output: it goes. Only a plain
// file: a device such as /dev/full is not ours to remove.
void discardPartialFile(const std::string& path)
{
    // The error_code overloads stop a failed check or removal from throwing, and such a failure is
    // ignored, because the write's own problem is already set.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        std::filesystem::remove(path, error);
}

} // namespace

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::string& problem)
{
    problem = readProblem(path);
    if (!problem.empty())
        return std::nullopt;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        problem = systemProblem("open", path, errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    // Stops at the first short read, which fread gives on end of file or on an error; ferror below
    // tells the two apart. A 70000-byte file, for example, takes one full 65536-byte chunk, then
    // 4464 bytes, then stops.
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.get())) {
        problem = systemProblem("read", path, errno);
        return std::nullopt;
    }
    return bytes;
}

bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& problem)
{
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        // Uses the same wording that readProblem gives for a folder.
        problem = errno == EISDIR ? fullPath(path) + " is a folder, not a file" : systemProblem("create", path, errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // errno is saved right after fwrite because fclose may overwrite it. When the write fell
    // short, the problem names that error; otherwise it names the close's error.
    const int writeError = errno;
    // fclose flushes the buffer, so a full disk may fail only here; release hands the stream over
    // so FileCloser does not close it a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed)
        return true;
    problem = systemProblem("write", path, written ? errno : writeError);
    discardPartialFile(path);
    return false;
}

} // namespace quor
