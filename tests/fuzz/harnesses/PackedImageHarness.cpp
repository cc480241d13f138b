/*
 * Probes the input as an image file through a memory file. The probe must see the input's exact
 * size, and a plain image's length must be its size. When a packed image inflates, the buffer must
 * hold the header's data length, plus slack if the image is downloadable. That length must also
 * not exceed what the stream's size allows.
 */
#include "FuzzHarnesses.h"
#include "MemoryFile.h"
#include "images/ImageFile.h"
#include "images/InflateImage.h"
#include "images/PackedHeader.h"

namespace quor::fuzz {

std::string packedImage(Input input)
{
    const MemoryFile file(input);
    ImageFile image(file.path());
    // The probe must see exactly the bytes given to it, no more and no fewer.
    if (image.sizeOnDisk() != input.size())
        return "probed size " + std::to_string(image.sizeOnDisk()) + " of a file of " + std::to_string(input.size());
    if (!image.open())
        return "the file does not open";
    if (!image.isPacked())
        return image.fullDataLength() == input.size() ? std::string() : "a plain image's length is not its size";

    const auto buffer = inflateImage(image);
    // Refusing to inflate is an accepted answer and not a finding.
    if (!buffer)
        return {};
    // The stream is whatever follows the packed header. The min keeps an input shorter than the
    // header at 0 instead of wrapping the unsigned subtraction.
    const std::uint64_t stream = input.size() - std::min<std::uint64_t>(input.size(), kPackedHeaderSize);
    if (image.dataLength() > maxInflatedLength(stream))
        return "inflated more than any stream of its size can make";
    const std::size_t expected = image.dataLength() + (image.isDownloadable() ? kDownloadableSlack : 0);
    if (buffer->size() != expected)
        return "a buffer of " + std::to_string(buffer->size()) + " bytes for " + std::to_string(expected);
    return {};
}

} // namespace quor::fuzz
