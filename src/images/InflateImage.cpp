#include "images/InflateImage.h"

#include "images/PackedHeader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <zlib.h>

namespace quor {

namespace {

// Owns an initialised inflate stream.
class InflateStream {
public:
    InflateStream() { ready_ = inflateInit(&stream_) == Z_OK; }
    ~InflateStream()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool ready() const { return ready_; }
    z_stream& get() { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// avail_out is 32 bits wide; an image near 4 GiB plus its slack is fed in slices.
constexpr std::size_t kMaxOutputSlice = UINT_MAX;

int inflateInto(z_stream& stream, std::span<std::uint8_t> output, std::size_t& produced, int flush)
{
    const std::size_t space = std::min(output.size() - produced, kMaxOutputSlice);
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(space);
    const int result = inflate(&stream, flush);
    produced += space - stream.avail_out;
    return result;
}

} // namespace

std::optional<ByteBuffer> inflateImage(ImageFile& file)
{
    if (!file.isPacked())
        return std::nullopt;

    const std::size_t expected = file.dataLength();
    const std::uint64_t streamLength = file.sizeOnDisk() - std::min<std::uint64_t>(file.sizeOnDisk(), kPackedHeaderSize);
    if (expected > maxInflatedLength(streamLength))
        return std::nullopt;
    const std::size_t capacity = expected + (file.isDownloadable() ? kDownloadableSlack : 0);
    auto output = ByteBuffer::allocate(capacity);
    auto input = std::make_unique<std::array<std::uint8_t, kInflateReadSize>>();
    InflateStream inflater;
    if (!output || !inflater.ready())
        return std::nullopt;
    z_stream& stream = inflater.get();
    std::size_t produced = 0;

    // A stream that inflates to another length than the header says would leave unset bytes
    // in the image, or cut it short: such a file is refused.
    const auto finished = [&]() -> std::optional<ByteBuffer> {
        if (produced != expected)
            return std::nullopt;
        return std::move(output);
    };

    for (;;) {
        if (stream.avail_in == 0) {
            const std::size_t got = file.read(*input);
            stream.next_in = input->data();
            stream.avail_in = static_cast<uInt>(got);
            if (got == 0) {
                const int result = inflateInto(stream, output->span(), produced, Z_FINISH);
                if (result != Z_OK && result != Z_STREAM_END)
                    return std::nullopt;
                return finished();
            }
        }
        const int result = inflateInto(stream, output->span(), produced, Z_NO_FLUSH);
        // Bytes after the end of the stream are not the image's; the library would never
        // take them, so the stream's end is the image's end.
        if (result == Z_STREAM_END)
            return finished();
        if (result != Z_OK)
            return std::nullopt;
    }
}

InflatedLength measureInflatedLength(ImageFile& file, std::uint64_t limit)
{
    InflatedLength measured;
    InflateStream inflater;
    if (!file.isPacked() || !inflater.ready())
        return measured;
    auto input = std::make_unique<std::array<std::uint8_t, kInflateReadSize>>();
    auto output = std::make_unique<std::array<std::uint8_t, kInflateReadSize>>();
    z_stream& stream = inflater.get();
    bool inputEnded = false;
    for (;;) {
        if (stream.avail_in == 0) {
            const std::size_t got = file.read(*input);
            stream.next_in = input->data();
            stream.avail_in = static_cast<uInt>(got);
            inputEnded = got == 0;
        }
        std::size_t produced = 0;
        const int result = inflateInto(stream, *output, produced, Z_NO_FLUSH);
        measured.length += produced;
        if (result == Z_STREAM_END) {
            measured.intact = true;
            break;
        }
        // No progress once the file has ended: the stream was cut short.
        const bool cutShort = result == Z_BUF_ERROR && inputEnded;
        if (cutShort || (result != Z_OK && result != Z_BUF_ERROR) || measured.length > limit)
            break;
    }
    return measured;
}

} // namespace quor
