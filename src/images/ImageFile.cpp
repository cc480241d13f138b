#include "images/ImageFile.h"

#include "images/PackedHeader.h"
#include "images/TargetCodes.h"
#include "link/ByteOrder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace quor {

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

bool ImageFile::open()
{
    file_.close();
    file_.clear();
    file_.open(path_, std::ios::binary);
    if (!file_)
        return false;
    if (packed_)
        file_.seekg(static_cast<std::streamoff>(kPackedHeaderSize), std::ios::beg);
    return true;
}

std::size_t ImageFile::read(std::span<std::uint8_t> buffer)
{
    if (!file_.is_open() || buffer.empty())
        return 0;
    file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(file_.gcount());
    file_.clear(); // end of file is a short count, not a dead handle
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
