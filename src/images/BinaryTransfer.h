#pragma once
// What the handset is sent for a flash binary of L bytes, L + 4 in all, taken from the image
// as the sector-compare write asks for it: the image's whole words, the checksum word at
// 4 * floor(L / 4) (over the image's last L mod 4 bytes, since the handset looks for it at that
// word-aligned place), then L mod 4 bytes of 0xFF.

#include "images/BinaryChecksum.h"
#include "images/ImageStream.h"
#include "images/SectorCompareWrite.h"
#include "job/ImageProof.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace quor {

class BinaryTransfer final : public SectorSource {
public:
    static constexpr std::size_t kChecksumSize = 4;
    static constexpr std::uint8_t kFiller = 0xFF;

    // The stream must be at the image's start.
    explicit BinaryTransfer(ImageStream& image);

    std::uint64_t length() const { return wordsEnd_ + tail_.size(); }
    // False when the image's bytes cannot be had (ImageStream::read). The checksum word is
    // only handed out once the whole image has been read and proven.
    bool take(std::span<std::uint8_t> into) override;

private:
    bool readTail();

    ImageStream& image_;
    std::uint64_t wordsEnd_; // 4 * floor(L / 4): where the checksum word goes
    std::array<std::uint8_t, 2 * kChecksumSize - 1> tailBytes_{};
    std::span<std::uint8_t> tail_; // checksum word and filler, once the image is read
    std::uint64_t position_ = 0;
    ImageChecksum checksum_;
    bool tailRead_ = false;
};

// The binary at `path` as the handset is sent it, opened afresh (against `proof` when there is
// one); none when the file cannot be opened, or is no longer the one proven.
std::unique_ptr<SectorSource> openBinaryTransfer(const std::string& path, const ImageProof* proof = nullptr);

} // namespace quor
