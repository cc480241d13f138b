/*
 * Describes, with the file's absolute path, why an image cannot be read or does not fit the flash.
 * imageReadProblem stops at the first problem it finds: opening, a zero length, 4 GiB or more,
 * then the data itself. A packed stream is inflated to its end, and a plain file is read through.
 * binaryOversize only compares the probed length with the flash size.
 */
#include "images/ImageReadProblem.h"

#include "images/BinaryTransfer.h"
#include "images/ImageFile.h"
#include "images/InflateStream.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace quor {

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

std::string shownPath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // If no absolute path can be formed, the path is shown as given. Either way it is normalised,
    // so /work/./a/../app.bin shows as /work/app.bin.
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

std::string packedProblem(ImageFile& file, const std::string& shown)
{
    const std::uint64_t declared = file.fullDataLength();
    InflateStream stream(file);
    std::vector<std::uint8_t> piece(kInflateReadSize);
    std::uint64_t produced = 0;
    // Inflation continues past the declared length until the stream ends or breaks, so its trailer
    // is checked as well.
    while (true) {
        const InflateStream::Piece got = stream.readSome(piece);
        produced += got.produced;
        if (produced > declared)
            return shown + " is damaged: its packed data holds more than the " + std::to_string(declared) +
                   " bytes its header gives";
        if (got.state == InflateStream::Piece::State::Ended) {
            if (produced < declared)
                return shown + " is truncated: its packed data ends after " + std::to_string(produced) + " of the " +
                       std::to_string(declared) + " bytes its header gives";
            return {};
        }
        if (got.state == InflateStream::Piece::State::Broken) {
            std::array<std::uint8_t, 1> more{};
            // After a break, one more byte is asked of the file. None left means the data was cut
            // short; any left means it is corrupt.
            const bool fileEnded = file.read(more) == 0;
            const std::string where = std::to_string(produced) + " of " + std::to_string(declared) + " bytes";
            return fileEnded ? shown + " is truncated: its packed data breaks off after " + where
                             : shown + " is damaged: its packed data cannot be inflated past byte " + where;
        }
    }
}

std::string plainProblem(const std::string& path, const std::string& shown, std::uint64_t size)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> piece(64 * 1024);
    std::uint64_t taken = 0;
    // A file shorter than its probed size, or a read error, leaves taken below size.
    while (taken < size && file.read(piece.data(), static_cast<std::streamsize>(piece.size())).gcount() > 0)
        taken += static_cast<std::uint64_t>(file.gcount());
    if (taken < size)
        return shown + " cannot be read past byte " + std::to_string(taken) + " of " + std::to_string(size) + ": " +
               std::strerror(errno);
    return {};
}

} // namespace

std::string imageReadProblem(const std::string& path)
{
    const std::string shown = shownPath(path);
    ImageFile file(path);
    if (!file.open())
        return "cannot open " + shown + ": " + std::strerror(errno);
    if (file.fullDataLength() == 0)
        return shown + (file.isPacked() ? " holds no data: its packed header gives a length of 0" : " is empty");
    // kFourGiB is 2^32, so 4294967295 bytes is the largest length let through.
    if (file.fullDataLength() >= kFourGiB)
        return shown + " is larger than 4 GiB, which a handset cannot take";
    return file.isPacked() ? packedProblem(file, shown) : plainProblem(path, shown, file.fullDataLength());
}

std::string binaryOversize(const std::string& path, std::uint64_t flashSize)
{
    ImageFile file(path);
    // The file is only probed, not opened, so a missing file counts as length 0 and needs just the
    // checksum word.
    const std::uint64_t needed = file.fullDataLength() + BinaryTransfer::kChecksumSize;
    if (needed <= flashSize)
        return {};
    return shownPath(path) + " is larger than the flash by " + std::to_string(needed - flashSize) + " bytes (" +
           std::to_string(needed) + " bytes with its checksum word, for a flash of " + std::to_string(flashSize) + ")";
}

} // namespace quor
