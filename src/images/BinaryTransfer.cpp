#include "images/BinaryTransfer.h"

#include "base/ByteOrder.h"

#include <algorithm>

namespace quor {

BinaryTransfer::BinaryTransfer(ImageStream& image)
    : image_(image), wordsEnd_(image.length() / kChecksumSize * kChecksumSize),
      tail_(std::span(tailBytes_).first(kChecksumSize + image.length() % kChecksumSize))
{
}

bool BinaryTransfer::readTail()
{
    // The image's last L mod 4 bytes are covered by the checksum word, but they are read all
    // the same: the read that takes the image's last byte proves the stream whole.
    std::array<std::uint8_t, kChecksumSize> covered{};
    if (!image_.read(std::span(covered).first(static_cast<std::size_t>(image_.length() - wordsEnd_))))
        return false;
    writeLe32(tail_, 0, checksum_.value());
    std::fill(tail_.begin() + kChecksumSize, tail_.end(), kFiller);
    tailRead_ = true;
    return true;
}

bool BinaryTransfer::take(std::span<std::uint8_t> into)
{
    if (into.size() > length() - position_)
        return false;
    if (position_ < wordsEnd_) {
        const auto words =
            into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), wordsEnd_ - position_)));
        if (!image_.read(words))
            return false;
        checksum_.add(words);
        position_ += words.size();
        into = into.subspan(words.size());
    }
    if (into.empty())
        return true;
    if (!tailRead_ && !readTail())
        return false;
    const auto at = static_cast<std::size_t>(position_ - wordsEnd_);
    std::copy_n(tail_.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
    position_ += into.size();
    return true;
}

namespace {

// Owns what the transfer reads through, in the order each needs the one before.
class OpenedBinaryTransfer final : public SectorSource {
public:
    explicit OpenedBinaryTransfer(const std::string& path) : file_(path) {}

    bool open(const ImageProof* proof)
    {
        if (!(proof ? file_.openProven(*proof) : file_.open()))
            return false;
        stream_ = std::make_unique<ImageStream>(file_);
        transfer_ = std::make_unique<BinaryTransfer>(*stream_);
        return true;
    }
    bool take(std::span<std::uint8_t> into) override { return transfer_->take(into); }

private:
    ImageFile file_;
    std::unique_ptr<ImageStream> stream_;
    std::unique_ptr<BinaryTransfer> transfer_;
};

} // namespace

std::unique_ptr<SectorSource> openBinaryTransfer(const std::string& path, const ImageProof* proof)
{
    auto source = std::make_unique<OpenedBinaryTransfer>(path);
    if (!source->open(proof))
        return nullptr;
    return source;
}

} // namespace quor
