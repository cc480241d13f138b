#pragma once
// A file the tool makes for its own use during a job (the converted customization file). Its
// owner deletes it when it goes, so that success, failure, abort, stop and exception all leave
// the working folder as they found it.

#include <filesystem>
#include <string>
#include <utility>

namespace quor {

class TemporaryFile {
public:
    TemporaryFile() = default;
    // Takes charge of the path before the file is created, so that a half-written file is
    // deleted too.
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() { remove(); }

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Whether it owns a path at all.
    bool owns() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::string fileName() const { return path_.filename().string(); }

    // Deletes the file now and lets go of the path. False when the file is still there.
    bool remove() noexcept;

private:
    std::filesystem::path path_;
};

} // namespace quor
