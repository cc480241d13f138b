#pragma once
// A file the tool makes for its own use during a job (the converted customization file). Its
// owner deletes it when it goes, so that success, failure, abort, stop and exception all leave
// the working folder as they found it. A run that is killed cannot delete it: a held file
// carries a lock for as long as its owner lives, which tells a later run's sweep
// (StaleConvertedFiles.h) that nobody owns it any more.

#include "base/UniqueFd.h"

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

    // Creates the file empty and holds it (an exclusive lock on it, released when the owner
    // goes or the process dies). False when it cannot be created, or another live owner holds
    // a file of that name: this one then owns nothing, and deletes nothing when it goes.
    bool createHeld();

    // Whether it owns a path at all.
    bool owns() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::string fileName() const { return path_.filename().string(); }

    // Deletes the file now and lets go of the path. False when the file is still there.
    bool remove() noexcept;

private:
    bool tryCreateHeld();

    std::filesystem::path path_;
    UniqueFd held_; // the lock, once created
};

} // namespace quor
