#include "sim/NorFlash.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quor {

namespace {

std::uint64_t sizeOf(const std::vector<FlashRegion>& regions)
{
    std::uint64_t size = 0;
    for (const FlashRegion& shape : regions)
        size += std::uint64_t{shape.sectorCount} * shape.sectorSize;
    return size;
}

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

// Stores `value` only where it differs from what is there: a page of a mapped file that is
// never stored to stays clean and is never written back.
void storeChanged(std::uint8_t* to, const std::uint8_t* value, std::size_t length)
{
    constexpr std::size_t kBlock = 64;
    for (std::size_t at = 0; at < length; at += kBlock) {
        const std::size_t n = std::min(kBlock, length - at);
        if (std::memcmp(to + at, value + at, n) != 0)
            std::memcpy(to + at, value + at, n);
    }
}

} // namespace

NorFlash::NorFlash(std::vector<FlashRegion> regions)
    : size_(sizeOf(regions)), memory_(FlashMemory::anonymous(static_cast<std::size_t>(size_)))
{
    std::uint64_t start = 0;
    std::uint32_t index = 0;
    for (const FlashRegion& shape : regions) {
        regions_.push_back(Region{shape, start, index});
        start += std::uint64_t{shape.sectorCount} * shape.sectorSize;
        index += shape.sectorCount;
    }
    sectorCount_ = index;
    present_.assign(static_cast<std::size_t>((size_ + kPageSize - 1) / kPageSize), false);
}

void NorFlash::useMemory(FlashMemory memory)
{
    memory_ = std::move(memory);
    present_.assign(present_.size(), true);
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

std::uint8_t* NorFlash::writablePage(std::size_t index)
{
    std::uint8_t* page = memory_.bytes().data() + index * kPageSize;
    if (!present_[index]) {
        std::memset(page, kErased, std::min<std::uint64_t>(kPageSize, size_ - std::uint64_t{index} * kPageSize));
        present_[index] = true;
    }
    return page;
}

bool NorFlash::erase(std::uint64_t from, std::uint64_t length)
{
    if (!contains(from, length))
        return false;
    walkPages(from, length, kPageSize, [this](std::size_t index, std::size_t offset, std::size_t piece) {
        if (!present_[index])
            return; // reads as erased already
        std::uint8_t* bytes = memory_.bytes().data() + index * kPageSize + offset;
        if (std::any_of(bytes, bytes + piece, [](std::uint8_t b) { return b != kErased; }))
            std::memset(bytes, kErased, piece);
    });
    return true;
}

bool NorFlash::program(std::uint64_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    const std::uint8_t* source = data.data();
    walkPages(address, data.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        std::uint8_t* bytes = writablePage(index) + offset;
        std::array<std::uint8_t, kPageSize> programmed;
        for (std::size_t i = 0; i < piece; ++i)
            programmed[i] = bytes[i] & source[i];
        storeChanged(bytes, programmed.data(), piece);
        source += piece;
    });
    return true;
}

bool NorFlash::load(std::uint64_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    const std::uint8_t* source = data.data();
    walkPages(address, data.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        storeChanged(writablePage(index) + offset, source, piece);
        source += piece;
    });
    return true;
}

bool NorFlash::read(std::uint64_t address, std::span<std::uint8_t> out) const
{
    if (!contains(address, out.size()))
        return false;
    std::uint8_t* target = out.data();
    walkPages(address, out.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        if (present_[index])
            std::memcpy(target, memory_.bytes().data() + index * kPageSize + offset, piece);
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

} // namespace quor
