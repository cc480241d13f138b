/*
 * Keeps the NAND images of a link session, each in its own file: nand-<n>.bin.part in the folder
 * when there is one, else an anonymous memfd. append writes to the newest image at its current
 * size within one capacity shared by all images. publish removes every other NAND file in the
 * folder and renames each part to nand-<n>.bin.
 */
#include "sim/NandStore.h"

#include "sim/PositionedIo.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>

namespace quor {

namespace fs = std::filesystem;

namespace {

bool isNandImageName(const std::string& name)
{
    return name.rfind("nand-", 0) == 0 && (name.ends_with(".bin") || name.ends_with(".bin.part"));
}

} // namespace

bool NandStore::startImage()
{
    Image image;
    if (folder_) {
        // The number is the count of earlier images, so the first image of a session is
        // nand-0.bin.part.
        image.part = *folder_ / ("nand-" + std::to_string(images_.size()) + ".bin.part");
        image.fd.reset(::open(image.part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    } else {
        image.fd.reset(::memfd_create("quor-nand-image", MFD_CLOEXEC));
    }
    // A failed open still adds the image, keeping the numbering, but broken_ blocks every append
    // until the next startImage or clear.
    broken_ = !image.fd;
    published_ = false;
    images_.push_back(std::move(image));
    return !broken_;
}

bool NandStore::append(std::span<const std::uint8_t> bytes)
{
    // used_ never passes capacity_, so the subtraction cannot wrap; with a capacity of 100 and 90
    // used, an 11-byte append is refused.
    if (images_.empty() || broken_ || bytes.size() > capacity_ - used_)
        return false;
    Image& image = images_.back();
    if (!writeWholeAt(image.fd.get(), bytes, image.size))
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
        // An unreadable image comes back empty in its place, so the positions still match the
        // image numbers.
        if (!image.fd || !readWholeAt(image.fd.get(), bytes, 0))
            bytes.clear();
        all.push_back(std::move(bytes));
    }
    return all;
}

void NandStore::clear()
{
    // Images of a session never published (no folder) are simply dropped with their files.
    images_.clear();
    used_ = 0;
    broken_ = false;
    // Without a folder there is nothing to publish, so it counts as published at once.
    published_ = !folder_;
}

std::string NandStore::publish()
{
    if (!folder_ || published_)
        return {};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(*folder_, error)) {
        const std::string name = entry.path().filename().string();
        // The current session's part files are spared; every other nand-*.bin or .bin.part,
        // including earlier published images, is removed.
        const bool ours =
            std::any_of(images_.begin(), images_.end(), [&](const Image& image) { return image.part == entry.path(); });
        if (isNandImageName(name) && !ours)
            fs::remove(entry.path(), error);
    }
    for (std::size_t n = 0; n < images_.size(); ++n) {
        const fs::path file = *folder_ / ("nand-" + std::to_string(n) + ".bin");
        // The first failed rename stops the loop; images renamed before it keep their new names,
        // and published_ stays false.
        fs::rename(images_[n].part, file, error);
        if (error)
            return "cannot write " + file.filename().string();
        images_[n].part = file;
    }
    published_ = true;
    return {};
}

} // namespace quor
