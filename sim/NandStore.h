#pragma once
// The NAND images streamed in one link session: command 15 starts an image, data packets of
// command 16 append to it, up to the configured capacity. Each image is a file written as its
// packets arrive, never a growing buffer: nand-<n>.bin.part in the state folder (published as
// nand-<n>.bin when the session's state is saved), or an anonymous file without a folder.

#include "base/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor {

class NandStore {
public:
    explicit NandStore(std::uint64_t capacity) : capacity_(capacity) {}
    NandStore(const NandStore&) = delete;
    NandStore& operator=(const NandStore&) = delete;

    // Images go to this folder from the next image on.
    void useFolder(std::filesystem::path folder) { folder_ = std::move(folder); }

    // False when the image's file cannot be made; data for it is then refused.
    bool startImage();
    // False when no image was started, the session's images would exceed the capacity, or the
    // bytes cannot be written.
    bool append(std::span<const std::uint8_t> bytes);
    std::size_t imageCount() const { return images_.size(); }
    // The session's images read back (for observation).
    std::vector<std::vector<std::uint8_t>> images() const;
    // A new session: its images start from nand-0 again.
    void clear();

    // In the folder: the session's images become nand-<n>.bin and every other nand-*.bin goes,
    // so the folder holds the images of the last session. Empty when done (also without a
    // folder, and when already done for this session), else what went wrong.
    std::string publish();

private:
    struct Image {
        UniqueFd fd;
        std::uint64_t size = 0;
        std::filesystem::path part; // in the folder: the file being written
    };

    std::uint64_t capacity_;
    std::uint64_t used_ = 0;
    std::optional<std::filesystem::path> folder_;
    std::vector<Image> images_;
    bool published_ = true; // nothing of this session to publish yet
    bool broken_ = false;   // the current image's file could not be made
};

} // namespace quor
