#pragma once
// The file an upload writes. Until the last byte is on disk it is not the upload: a failed or
// aborted upload never leaves a cut-short file under the name asked for, which would pass for
// the flash's content. What was read is kept beside it as "NAME.partial"; an empty one goes.

#include "base/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quor {

class UploadFile {
public:
    explicit UploadFile(std::string path);
    ~UploadFile();
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // None when the file opens; else why not.
    std::optional<std::string> open();
    // None when every byte was taken; else why not (the reason of the system).
    std::optional<std::string> write(std::span<const std::uint8_t> bytes);
    // The bytes are the whole upload: flushed and closed. None on success; else why not.
    std::optional<std::string> finish();
    // Sets the partial file aside (or removes it when empty) and says what became of it, e.g.
    // "the 4096 bytes read are kept in /x/up.bin.partial"; empty for a device or FIFO, which
    // keep what they were given.
    std::string abandon();

    const std::string& path() const { return path_; }
    std::uint64_t written() const { return written_; }

private:
    std::string path_;
    UniqueFd fd_;
    bool regular_ = false;
    bool settled_ = false;
    std::uint64_t written_ = 0;
};

} // namespace quor
