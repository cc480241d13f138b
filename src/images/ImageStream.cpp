#include "images/ImageStream.h"

#include "images/InflateImage.h"

#include <algorithm>

namespace quor {

ImageStream::ImageStream(ImageFile& file) : file_(file), length_(file.fullDataLength())
{
    if (!lengthIsPossible(file))
        failed_ = true;
    else if (file.isPacked())
        inflater_ = std::make_unique<InflateStream>(file);
}

bool ImageStream::fail()
{
    failed_ = true;
    return false;
}

bool ImageStream::readFromFile(std::span<std::uint8_t> into)
{
    if (!into.empty()) {
        const bool got = inflater_ ? inflater_->fill(into) : file_.read(into) == into.size();
        if (!got)
            return false;
        fileTaken_ += into.size();
    }
    // The stream's end belongs to the image's end: a longer stream, or a broken trailer, is
    // found before the caller sends the image's last bytes (or, for an empty image, any).
    if (fileTaken_ == length_ && !endProven_) {
        if (inflater_ && !inflater_->endsHere())
            return false;
        endProven_ = true;
    }
    return true;
}

bool ImageStream::read(std::span<std::uint8_t> into)
{
    if (failed_ || into.size() > length_ - position_)
        return fail();
    if (!readFromFile(into))
        return fail();
    position_ += into.size();
    return true;
}

} // namespace quor
