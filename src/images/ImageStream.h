#pragma once
// The data of an opened image file, front to back: a plain file read as it is, a packed one
// inflated as it is read. The steps that send images take them from here in pieces, so that
// no step holds a whole image, whatever its size. A download opens the file against its proof
// (ImageFile::openProven), so what comes out of a packed stream has been proven whole before.

#include "images/ImageFile.h"
#include "images/InflateStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quor {

class ImageStream {
public:
    // `file` must be open() and outlive the stream. Its data length is the stream's length.
    explicit ImageStream(ImageFile& file);

    std::uint64_t length() const { return length_; }
    std::uint64_t position() const { return position_; }

    // Fills `into` with the image's next bytes. False when they cannot be had: the file cannot
    // be read, the stream is corrupt or ends early, or the read goes past the image. The read
    // that reaches the image's end also checks that a packed image's stream ends there (its
    // trailer included): a true from it proves the whole image. After a false every read fails.
    bool read(std::span<std::uint8_t> into);

private:
    bool readFromFile(std::span<std::uint8_t> into);
    bool fail();

    ImageFile& file_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
    std::unique_ptr<InflateStream> inflater_; // packed images only
    std::uint64_t fileTaken_ = 0;             // bytes taken from the file or stream so far
    bool endProven_ = false;
    bool failed_ = false;
};

} // namespace quor
