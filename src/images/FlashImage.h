#pragma once
// The bytes one listed file puts into NOR flash, and from which address. Each file kind makes
// them in one place, which the download and the verify both call: what is compared with the
// flash afterwards is exactly what was written.

#include "images/ByteBuffer.h"
#include "images/SectorCompareWrite.h"
#include "images/TemporaryFile.h"
#include "job/ImageProof.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quor {

class FlashImage {
public:
    // The first `length` bytes of the buffer.
    static FlashImage inMemory(ByteBuffer bytes, std::uint64_t length, std::uint32_t startAddress, std::uint64_t total);
    static FlashImage inMemory(std::vector<std::uint8_t> bytes, std::uint32_t startAddress);
    // The whole file at `path`, read when the bytes are needed. `converted` owns the file when
    // the tool made it from the listed one.
    static FlashImage inFile(std::string path, std::uint64_t length, std::uint32_t startAddress,
                             TemporaryFile converted = {});
    // The flash binary at `path` (plain or packed, `imageLength` bytes of data), read or
    // inflated as the bytes are needed, with its checksum word and filler: imageLength + 4
    // bytes from address 0. With a proof, only the proven bytes of the file are read.
    static FlashImage binary(std::string path, std::uint32_t imageLength,
                             std::shared_ptr<const ImageProof> proof = nullptr);

    std::uint32_t startAddress() const { return startAddress_; }
    // The bytes to program.
    std::uint64_t length() const { return length_; }
    // What 100 percent of the progress stands for (a flash binary's length without its checksum).
    std::uint64_t total() const { return total_; }
    // The file the bytes are read from (empty for bytes in memory).
    std::string fileName() const;

    // The bytes front to back; none when their file cannot be opened (or a binary's first
    // bytes cannot be had).
    std::unique_ptr<SectorSource> openSource() const;

    // The converted file, owned until it goes (or is removed).
    TemporaryFile& converted() { return converted_; }
    // Whether the bytes are the listed file's own, read whole as they are.
    bool isListedFile() const { return !path_.empty() && !binary_ && !converted_.owns(); }

private:
    FlashImage() = default;

    ByteBuffer buffer_;
    std::vector<std::uint8_t> vector_;
    std::span<const std::uint8_t> bytes_; // in whichever of the two holds them
    std::string path_;
    std::shared_ptr<const ImageProof> proof_;
    TemporaryFile converted_;
    std::uint64_t length_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t startAddress_ = 0;
    bool binary_ = false;
};

// Why a listed file's bytes cannot be had.
struct ImageRefusal {
    // The text the download posts.
    std::string status;
    // The bytes do not fit the flash from their address: the download ends it as a failed
    // write, and `status` is that write's failure text.
    bool doesNotFit = false;
    // The same in words for a pass that writes nothing, where `status` speaks of downloading.
    std::string plainReason = {};

    const std::string& reason() const { return plainReason.empty() ? status : plainReason; }
};

using FlashImageOrRefusal = std::variant<FlashImage, ImageRefusal>;

// The texts a download shows while it prepares a file's bytes ("Initializing a.cus..."); a
// pass that only compares shows none of them.
using Narration = std::function<void(const std::string&)>;

} // namespace quor
