/*
 * Probes an image file once at construction for its size and packed header, then opens it in one
 * of three modes that share one read path. Every mode reads from the file's start, and a packed
 * header passes through read() like its data. A recording open feeds each byte into block sums and
 * a SHA-256 hash, which finishProof() completes after reading to the end. A proven open checks the
 * file's identity against a proof, then hands out bytes only from blocks whose sums match.
 */
#include "images/ImageFile.h"

#include "base/ByteOrder.h"
#include "images/PackedHeader.h"
#include "images/TargetCodes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <utility>

namespace quor {

// targetCode_ starts as kNotPackedTargetCode, so a plain or unreadable file keeps it; probe()
// replaces it only when a header decodes.
ImageFile::ImageFile(std::string path) : path_(std::move(path)), targetCode_(kNotPackedTargetCode)
{
    probe();
}

void ImageFile::probe()
{
    std::ifstream probing(path_, std::ios::binary);
    if (!probing)
        return;
    probing.seekg(0, std::ios::end);
    const std::streamoff end = probing.tellg();
    if (end < 0)
        return;
    sizeOnDisk_ = static_cast<std::uint64_t>(end);
    probing.seekg(0, std::ios::beg);

    std::array<std::uint8_t, kPackedHeaderSize> head{};
    probing.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = static_cast<std::size_t>(probing.gcount());
    // The version is taken from bytes 2 and 3 whenever four bytes were read, even if the header
    // then fails to decode.
    if (got >= 4)
        headerVersion_ = readLe16(head, 2);

    const auto header = decodePackedHeader(std::span<const std::uint8_t>(head).first(got));
    if (!header)
        return;
    packed_ = true;
    unpackedLength_ = header->unpackedLength;
    word24_ = header->word24;
    targetCode_ = header->targetCode;
    imageId_ = header->imageId;
    word36_ = header->word36;
}

namespace {
std::uint32_t saturated32(std::uint64_t value)
{
    // For example, a 5 GiB file (5368709120 bytes) reads as 0xFFFFFFFF rather than the 1 GiB that
    // a plain cast would give.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}
} // namespace

std::uint32_t ImageFile::fileSize() const
{
    return saturated32(sizeOnDisk_);
}

std::uint32_t ImageFile::dataLength() const
{
    return saturated32(fullDataLength());
}

bool ImageFile::openAs(Mode mode)
{
    // Every open starts again at the file's start with counts, sums, hash and proven block reset,
    // so one object can be reopened in another mode.
    fd_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    mode_ = mode;
    taken_ = 0;
    problem_.clear();
    sums_ = {};
    hash_ = Sha256{};
    block_.clear();
    blockAt_ = 0;
    nextBlock_ = 0;
    if (!fd_) {
        problem_ = "cannot be opened";
        return false;
    }
    opened_ = identityOf(fd_.get());
    if (mode_ == Mode::Proven && (!opened_ || *opened_ != proof_->identity)) {
        problem_ = "has changed since it was checked";
        fd_.reset();
        return false;
    }
    // The header goes through the same reads as the data, so that the proof covers it too.
    if (packed_) {
        std::array<std::uint8_t, kPackedHeaderSize> header{};
        if (read(header) != header.size()) {
            fd_.reset();
            return false;
        }
    }
    return true;
}

bool ImageFile::open()
{
    return openAs(Mode::Plain);
}

bool ImageFile::openRecording()
{
    return openAs(Mode::Recording);
}

bool ImageFile::openProven(const ImageProof& proof)
{
    proof_ = &proof;
    return openAs(Mode::Proven);
}

std::optional<ImageProof> ImageFile::finishProof()
{
    if (mode_ != Mode::Recording || !fd_ || !opened_)
        return std::nullopt;
    // readFromHandle fills each chunk unless the file ends or fails, so a short count ends the
    // loop.
    std::vector<std::uint8_t> rest(kProofBlockSize);
    while (read(rest) == rest.size()) {
    }
    // taken_ counts every byte from the start, header included. It equals the size recorded at
    // open only when the whole file was read.
    if (taken_ != opened_->size) {
        problem_ = "could not be read to its end";
        return std::nullopt;
    }
    return ImageProof{path_, *opened_, sums_.finish(), hash_.finish()};
}

std::size_t ImageFile::readFromHandle(std::span<std::uint8_t> buffer)
{
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd_.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    taken_ += got;
    return got;
}

bool ImageFile::loadProvenBlock()
{
    const std::size_t length = proof_->blockLength(nextBlock_);
    if (length == 0 || nextBlock_ >= proof_->blockSums.size())
        return false;
    block_.resize(length);
    blockAt_ = 0;
    // A block must come in at its full proven length and match its sum before any byte of it is
    // copied out; a short read counts as a changed file.
    if (readFromHandle(block_) != length || blockSum(block_) != proof_->blockSums[nextBlock_]) {
        problem_ = "has changed since it was checked";
        block_.clear();
        fd_.reset(); // nothing more of it is handed out
        return false;
    }
    ++nextBlock_;
    return true;
}

std::size_t ImageFile::readProven(std::span<std::uint8_t> buffer)
{
    std::size_t got = 0;
    while (got < buffer.size()) {
        // block_ starts empty with blockAt_ at 0, so the first read loads block 0. Example: with 4
        // bytes left in a block, a 10-byte buffer takes those 4, loads the next block, then takes
        // 6 more.
        if (blockAt_ == block_.size() && !loadProvenBlock())
            break;
        const std::size_t take = std::min(buffer.size() - got, block_.size() - blockAt_);
        std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(blockAt_), take,
                    buffer.begin() + static_cast<std::ptrdiff_t>(got));
        blockAt_ += take;
        got += take;
    }
    return got;
}

std::size_t ImageFile::read(std::span<std::uint8_t> buffer)
{
    if (!fd_ || buffer.empty())
        return 0;
    if (mode_ == Mode::Proven)
        return readProven(buffer);
    const std::size_t got = readFromHandle(buffer);
    if (mode_ == Mode::Recording) {
        // Only the bytes actually read enter the sums and hash, so a short last read adds only its
        // part.
        sums_.add(buffer.first(got));
        hash_.add(buffer.first(got));
    }
    return got;
}

bool ImageFile::isDownloadable() const
{
    return isDownloadableTarget(targetCode_);
}

std::string ImageFile::targetName() const
{
    return quor::targetName(targetCode_);
}

} // namespace quor
