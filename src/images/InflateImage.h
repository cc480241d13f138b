#pragma once
// Inflating the zlib stream of a packed image into one buffer.

#include "images/ByteBuffer.h"
#include "images/ImageFile.h"

#include <cstddef>
#include <optional>

namespace quor {

inline constexpr std::size_t kInflateReadSize = 32768;
// Room behind a flash binary's data for its checksum word.
inline constexpr std::size_t kDownloadableSlack = 1024;

// The image of an opened packed file: a buffer of the header's unpacked length (plus the
// slack when the image is downloadable) whose first dataLength() bytes are the image.
// None when the file is not packed, the stream is corrupt, or it inflates to any other
// length than the header's.
std::optional<ByteBuffer> inflateImage(ImageFile& file);

} // namespace quor
