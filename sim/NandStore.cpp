#include "sim/NandStore.h"

namespace quor {

void NandStore::startImage()
{
    images_.emplace_back();
}

bool NandStore::append(std::span<const std::uint8_t> bytes)
{
    if (images_.empty() || bytes.size() > capacity_ - used_)
        return false;
    images_.back().insert(images_.back().end(), bytes.begin(), bytes.end());
    used_ += bytes.size();
    return true;
}

void NandStore::clear()
{
    images_.clear();
    used_ = 0;
}

} // namespace quor
