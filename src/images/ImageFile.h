#pragma once
// A flash binary or NAND image on disk: plain bytes, or a packed header and a zlib stream.
// The header is looked at once, on construction; open() then positions the handle at the
// image data (the stream, for a packed file).
//
// Every byte is read from the start of the file, so that a proof can cover the file whole: a
// recording open sums the blocks and hashes the file as they pass (the check, or the job proving a stream itself),
// a proven open hands out only bytes of blocks whose sums match the proof.

#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "images/BlockSums.h"
#include "job/ImageProof.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor {

class ImageFile {
public:
    // Probes the file; never fails. A missing file reads as an empty plain image.
    explicit ImageFile(std::string path);
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool open();
    // Opens and sums every block read from here on; finishProof() completes the proof.
    bool openRecording();
    // Reads the rest of the file into the sums and gives the proof of the whole file; none
    // when the file could not be read to its end or is not the one opened.
    std::optional<ImageProof> finishProof();
    // Opens the file only when it is still the one `proof` was made of (its identity), and
    // then gives out only bytes of blocks whose sums match. `proof` must outlive the reads.
    bool openProven(const ImageProof& proof);
    // Why the last open or read failed, in plain words; empty when nothing failed.
    const std::string& problem() const { return problem_; }

    // Reads from the handle until `buffer` is full or the file ends: the count of bytes read.
    // 0 once a proven block fails its sum.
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
    enum class Mode { Plain, Recording, Proven };

    void probe();
    bool openAs(Mode mode);
    std::size_t readFromHandle(std::span<std::uint8_t> buffer);
    std::size_t readProven(std::span<std::uint8_t> buffer);
    bool loadProvenBlock();

    std::string path_;
    UniqueFd fd_;
    Mode mode_ = Mode::Plain;
    std::uint64_t taken_ = 0; // bytes read from the handle, from the file's start
    std::string problem_;
    std::optional<FileIdentity> opened_;
    BlockSums sums_;                    // Recording
    Sha256 hash_;                       // Recording
    const ImageProof* proof_ = nullptr; // Proven
    std::vector<std::uint8_t> block_;   // Proven: the checked block being handed out
    std::size_t blockAt_ = 0;
    std::size_t nextBlock_ = 0;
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
