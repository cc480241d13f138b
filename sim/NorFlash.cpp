#include "sim/NorFlash.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quor {

NorFlash::NorFlash(std::vector<FlashRegion> regions)
{
    std::uint64_t start = 0;
    std::uint32_t index = 0;
    for (const FlashRegion& shape : regions) {
        regions_.push_back(Region{shape, start, index});
        start += std::uint64_t{shape.sectorCount} * shape.sectorSize;
        index += shape.sectorCount;
    }
    sectorCount_ = index;
    size_ = start;
    pages_.resize((size_ + kPageSize - 1) / kPageSize);
}

std::optional<FlashSector> NorFlash::sectorAt(std::uint64_t address) const
{
    for (const Region& region : regions_) {
        const std::uint64_t regionEnd = region.start + std::uint64_t{region.shape.sectorCount} * region.shape.sectorSize;
        if (address >= regionEnd)
            continue;
        const auto within = static_cast<std::uint32_t>((address - region.start) / region.shape.sectorSize);
        return FlashSector{region.firstIndex + within,
                           static_cast<std::uint32_t>(region.start + std::uint64_t{within} * region.shape.sectorSize),
                           region.shape.sectorSize};
    }
    return std::nullopt;
}

std::optional<FlashSector> NorFlash::sectorByIndex(std::uint32_t index) const
{
    for (const Region& region : regions_) {
        if (index >= region.firstIndex + region.shape.sectorCount)
            continue;
        const std::uint32_t within = index - region.firstIndex;
        return FlashSector{index,
                           static_cast<std::uint32_t>(region.start + std::uint64_t{within} * region.shape.sectorSize),
                           region.shape.sectorSize};
    }
    return std::nullopt;
}

bool NorFlash::contains(std::uint64_t address, std::uint64_t length) const
{
    return address <= size_ && length <= size_ - address;
}

namespace {

// Calls visit(page index, offset in page, piece length) for every page piece of a range.
template <typename Visit>
void walkPages(std::uint64_t address, std::uint64_t length, std::size_t pageSize, Visit visit)
{
    while (length > 0) {
        const std::size_t offset = address % pageSize;
        const std::size_t piece = std::min<std::uint64_t>(length, pageSize - offset);
        visit(static_cast<std::size_t>(address / pageSize), offset, piece);
        address += piece;
        length -= piece;
    }
}

} // namespace

NorFlash::Page& NorFlash::writablePage(std::size_t index)
{
    Page& page = pages_[index];
    if (!page) {
        page.reset(new std::uint8_t[kPageSize]);
        std::memset(page.get(), kErased, kPageSize);
    }
    return page;
}

bool NorFlash::erase(std::uint64_t from, std::uint64_t length)
{
    if (!contains(from, length))
        return false;
    walkPages(from, length, kPageSize, [this](std::size_t index, std::size_t offset, std::size_t piece) {
        Page& page = pages_[index];
        if (piece == kPageSize)
            page.reset();
        else if (page)
            std::memset(page.get() + offset, kErased, piece);
    });
    dirty_ = dirty_ || length > 0;
    return true;
}

bool NorFlash::program(std::uint64_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    const std::uint8_t* source = data.data();
    walkPages(address, data.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        Page& page = writablePage(index);
        for (std::size_t i = 0; i < piece; ++i)
            page[offset + i] &= source[i];
        source += piece;
    });
    dirty_ = dirty_ || !data.empty();
    return true;
}

bool NorFlash::load(std::uint64_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    const std::uint8_t* source = data.data();
    walkPages(address, data.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        std::memcpy(writablePage(index).get() + offset, source, piece);
        source += piece;
    });
    dirty_ = dirty_ || !data.empty();
    return true;
}

bool NorFlash::read(std::uint64_t address, std::span<std::uint8_t> out) const
{
    if (!contains(address, out.size()))
        return false;
    std::uint8_t* target = out.data();
    walkPages(address, out.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        if (const Page& page = pages_[index])
            std::memcpy(target, page.get() + offset, piece);
        else
            std::memset(target, kErased, piece);
        target += piece;
    });
    return true;
}

std::vector<std::uint8_t> NorFlash::read(std::uint64_t address, std::uint64_t length) const
{
    if (!contains(address, length))
        return {};
    std::vector<std::uint8_t> bytes(length);
    read(address, bytes);
    return bytes;
}

void NorFlash::visit(const std::function<void(std::span<const std::uint8_t>)>& consume) const
{
    static const auto erased = [] {
        std::array<std::uint8_t, kPageSize> page{};
        page.fill(kErased);
        return page;
    }();
    std::uint64_t left = size_;
    for (const Page& page : pages_) {
        const std::size_t piece = std::min<std::uint64_t>(left, kPageSize);
        consume(page ? std::span<const std::uint8_t>(page.get(), piece) : std::span<const std::uint8_t>(erased).first(piece));
        left -= piece;
    }
}

} // namespace quor
