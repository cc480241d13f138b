/*
 * Builds FlashImage values from one of three holders: a memory buffer, a file on disk or a flash
 * binary. Each openSource call hands out a fresh SectorSource over those bytes. Only one holder is
 * filled per image, and openSource chooses by whether path_ is empty and by the binary_ flag.
 */
#include "images/FlashImage.h"

#include "images/BinaryTransfer.h"
#include "images/StepSupport.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace quor {

namespace {

// A file source that owns its stream.
class OpenedFileSource final : public SectorSource {
public:
    explicit OpenedFileSource(const std::string& path) : file_(path, std::ios::binary), source_(file_) {}
    bool isOpen() const { return file_.is_open(); }
    bool take(std::span<std::uint8_t> into) override { return source_.take(into); }

private:
    // Declared before source_, so the stream already exists when source_ is built from it.
    std::ifstream file_;
    FileSource source_;
};

} // namespace

FlashImage FlashImage::inMemory(ByteBuffer bytes, std::uint64_t length, std::uint32_t startAddress, std::uint64_t total)
{
    FlashImage image;
    image.buffer_ = std::move(bytes);
    // The length is clamped to the buffer: asking for 100 bytes of a 64-byte buffer gives a
    // 64-byte image.
    image.length_ = std::min<std::uint64_t>(length, image.buffer_.size());
    image.bytes_ = image.buffer_.span().first(static_cast<std::size_t>(image.length_));
    image.startAddress_ = startAddress;
    image.total_ = total;
    return image;
}

FlashImage FlashImage::inMemory(std::vector<std::uint8_t> bytes, std::uint32_t startAddress)
{
    FlashImage image;
    image.vector_ = std::move(bytes);
    image.bytes_ = image.vector_;
    image.length_ = image.vector_.size();
    image.startAddress_ = startAddress;
    image.total_ = image.length_;
    return image;
}

FlashImage FlashImage::inFile(std::string path, std::uint64_t length, std::uint32_t startAddress,
                              TemporaryFile converted)
{
    FlashImage image;
    image.path_ = std::move(path);
    image.converted_ = std::move(converted);
    image.length_ = length;
    image.startAddress_ = startAddress;
    image.total_ = length;
    return image;
}

FlashImage FlashImage::binary(std::string path, std::uint32_t imageLength, std::shared_ptr<const ImageProof> proof)
{
    FlashImage image;
    image.path_ = std::move(path);
    image.proof_ = std::move(proof);
    // length counts the checksum word and total does not. A 1000-byte image programs 1000 +
    // kChecksumSize bytes, while progress runs to 1000; startAddress_ keeps its default of 0.
    image.length_ = std::uint64_t{imageLength} + BinaryTransfer::kChecksumSize;
    image.total_ = imageLength;
    image.binary_ = true;
    return image;
}

std::string FlashImage::fileName() const
{
    return fileNameOf(path_);
}

std::unique_ptr<SectorSource> FlashImage::openSource() const
{
    if (path_.empty())
        return std::make_unique<MemorySource>(bytes_);
    if (binary_)
        return openBinaryTransfer(path_, proof_.get());
    auto source = std::make_unique<OpenedFileSource>(path_);
    // A file that cannot be opened gives no source at all, rather than one that fails on its first
    // take.
    if (!source->isOpen())
        return nullptr;
    return source;
}

} // namespace quor
