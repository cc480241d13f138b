#pragma once
// Inflating the zlib stream of a packed image whole into one buffer (the CLI's unpack); the
// download steps take images piece by piece through ImageStream instead.

#include "images/ByteBuffer.h"
#include "images/ImageFile.h"
#include "images/InflateStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quor {

// Room behind a flash binary's data for its checksum word.
inline constexpr std::size_t kDownloadableSlack = 1024;
// Deflate never makes more than 1032 bytes of one byte of stream: its longest match, 258
// bytes, costs at least two bits.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// The most a zlib stream of this many bytes could inflate to.
constexpr std::uint64_t maxInflatedLength(std::uint64_t streamLength)
{
    return streamLength * kMaxInflateRatio;
}

// False for a packed file whose header claims more than its stream could ever make; such a
// file is refused before anything is reserved or sent for it. True for a plain file.
bool lengthIsPossible(const ImageFile& file);

// The image of an opened packed file: a buffer of the header's unpacked length (plus the
// slack when the image is downloadable) whose first dataLength() bytes are the image.
// None when the file is not packed, the stream is corrupt, or it inflates to any other
// length than the header's.
std::optional<ByteBuffer> inflateImage(ImageFile& file);

// What the stream of an opened packed file inflates to, found without keeping the image.
struct InflatedLength {
    bool intact = false;      // the stream is whole and undamaged
    std::uint64_t length = 0; // bytes it gave; counting stops once they pass `limit`
};
InflatedLength measureInflatedLength(ImageFile& file, std::uint64_t limit);

} // namespace quor
