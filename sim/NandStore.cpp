#include "sim/NandStore.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quor {

namespace fs = std::filesystem;

namespace {

// pread and pwrite may move fewer bytes than asked, or be interrupted: go on until all moved.
template <typename Byte, typename Move>
bool moveWhole(std::span<Byte> bytes, std::uint64_t at, Move move)
{
    while (!bytes.empty()) {
        const ssize_t n = move(bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool writeWhole(int fd, std::span<const std::uint8_t> bytes, std::uint64_t at)
{
    return moveWhole(bytes, at, [fd](const std::uint8_t* data, std::size_t size, off_t offset) {
        return ::pwrite(fd, data, size, offset);
    });
}

bool readWhole(int fd, std::span<std::uint8_t> bytes)
{
    return moveWhole(bytes, 0, [fd](std::uint8_t* data, std::size_t size, off_t offset) {
        return ::pread(fd, data, size, offset);
    });
}

bool isNandImageName(const std::string& name)
{
    return name.rfind("nand-", 0) == 0 && (name.ends_with(".bin") || name.ends_with(".bin.part"));
}

} // namespace

NandStore::~NandStore()
{
    closeAll();
}

void NandStore::closeAll()
{
    for (Image& image : images_)
        if (image.fd >= 0)
            ::close(image.fd);
    images_.clear();
}

bool NandStore::startImage()
{
    Image image;
    if (folder_) {
        image.part = *folder_ / ("nand-" + std::to_string(images_.size()) + ".bin.part");
        image.fd = ::open(image.part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        image.fd = ::memfd_create("quor-nand-image", MFD_CLOEXEC);
    }
    broken_ = image.fd < 0;
    published_ = false;
    images_.push_back(std::move(image));
    return !broken_;
}

bool NandStore::append(std::span<const std::uint8_t> bytes)
{
    if (images_.empty() || broken_ || bytes.size() > capacity_ - used_)
        return false;
    Image& image = images_.back();
    if (!writeWhole(image.fd, bytes, image.size))
        return false;
    image.size += bytes.size();
    used_ += bytes.size();
    return true;
}

std::vector<std::vector<std::uint8_t>> NandStore::images() const
{
    std::vector<std::vector<std::uint8_t>> all;
    for (const Image& image : images_) {
        std::vector<std::uint8_t> bytes(image.size);
        if (image.fd < 0 || !readWhole(image.fd, bytes))
            bytes.clear();
        all.push_back(std::move(bytes));
    }
    return all;
}

void NandStore::clear()
{
    // Images of a session never published (no folder) are simply dropped with their files.
    closeAll();
    used_ = 0;
    broken_ = false;
    published_ = !folder_;
}

std::string NandStore::publish()
{
    if (!folder_ || published_)
        return {};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(*folder_, error)) {
        const std::string name = entry.path().filename().string();
        const bool ours = std::any_of(images_.begin(), images_.end(),
                                      [&](const Image& image) { return image.part == entry.path(); });
        if (isNandImageName(name) && !ours)
            fs::remove(entry.path(), error);
    }
    for (std::size_t n = 0; n < images_.size(); ++n) {
        const fs::path file = *folder_ / ("nand-" + std::to_string(n) + ".bin");
        fs::rename(images_[n].part, file, error);
        if (error)
            return "cannot write " + file.filename().string();
        images_[n].part = file;
    }
    published_ = true;
    return {};
}

} // namespace quor
