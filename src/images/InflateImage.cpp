/*
 * Checks a packed header's length against what its stream could ever make, inflates a packed image
 * whole into one buffer through ImageStream, or measures its inflated length without keeping it.
 */
#include "images/InflateImage.h"

#include "images/ImageStream.h"
#include "images/PackedHeader.h"

#include <algorithm>
#include <array>
#include <memory>

namespace quor {

bool lengthIsPossible(const ImageFile& file)
{
    if (!file.isPacked())
        return true;
    // A file shorter than the header leaves a stream of 0, refusing any non-zero length; a
    // 1000-byte stream allows up to 1032000 bytes.
    const std::uint64_t stream = file.sizeOnDisk() - std::min<std::uint64_t>(file.sizeOnDisk(), kPackedHeaderSize);
    return file.fullDataLength() <= maxInflatedLength(stream);
}

std::optional<ByteBuffer> inflateImage(ImageFile& file)
{
    if (!file.isPacked() || !lengthIsPossible(file))
        return std::nullopt;
    const std::size_t length = file.dataLength();
    auto output = ByteBuffer::allocate(length + (file.isDownloadable() ? kDownloadableSlack : 0));
    if (!output)
        return std::nullopt;
    ImageStream stream(file);
    // Reading exactly length bytes through ImageStream also checks that the stream ends there, so
    // a longer stream fails too.
    if (!stream.read(output->span().first(length)))
        return std::nullopt;
    return output;
}

InflatedLength measureInflatedLength(ImageFile& file, std::uint64_t limit)
{
    InflatedLength measured;
    if (!file.isPacked())
        return measured;
    InflateStream inflater(file);
    auto output = std::make_unique<std::array<std::uint8_t, kInflateReadSize>>();
    for (;;) {
        const InflateStream::Piece piece = inflater.readSome(*output);
        measured.length += piece.produced;
        if (piece.state == InflateStream::Piece::State::Ended) {
            measured.intact = true;
            break;
        }
        // Counting stops on the first piece that passes limit, leaving intact false.
        if (piece.state == InflateStream::Piece::State::Broken || measured.length > limit)
            break;
    }
    return measured;
}

} // namespace quor
