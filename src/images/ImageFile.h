#pragma once
// A flash binary or NAND image on disk: plain bytes, or a packed header and a zlib stream.
// The header is looked at once, on construction; open() then positions the handle at the
// image data (the stream, for a packed file).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>

namespace quor {

class ImageFile {
public:
    // Probes the file; never fails. A missing file reads as an empty plain image.
    explicit ImageFile(std::string path);
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool open();
    // One plain read from the handle; the count of bytes read.
    std::size_t read(std::span<std::uint8_t> buffer);

    const std::string& path() const { return path_; }
    bool isPacked() const { return packed_; }
    // The sizes as 32-bit figures; a plain file of 4 GiB or more reads as 0xFFFFFFFF, never as
    // its size cut to 32 bits.
    std::uint32_t fileSize() const;
    // The file size of a plain image, the header's unpacked length of a packed one.
    std::uint32_t dataLength() const;
    // The same without the 32-bit limit: what a step checks before it reserves memory.
    std::uint64_t sizeOnDisk() const { return sizeOnDisk_; }
    std::uint64_t fullDataLength() const { return packed_ ? unpackedLength_ : sizeOnDisk_; }
    std::uint32_t targetCode() const { return targetCode_; }
    std::uint32_t imageId() const { return imageId_; }
    std::uint16_t headerVersion() const { return headerVersion_; }
    std::uint32_t headerWord24() const { return word24_; }
    std::uint32_t headerWord36() const { return word36_; }

    bool isDownloadable() const;
    std::string targetName() const;

private:
    void probe();

    std::string path_;
    std::ifstream file_;
    bool packed_ = false;
    std::uint64_t sizeOnDisk_ = 0;
    std::uint32_t unpackedLength_ = 0;
    std::uint32_t targetCode_;
    std::uint32_t imageId_ = 0;
    std::uint16_t headerVersion_ = 0;
    std::uint32_t word24_ = 0;
    std::uint32_t word36_ = 0;
};

} // namespace quor
