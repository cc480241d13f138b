/*
 * Keeps the flash bytes in one FlashMemory, alongside a per-page flag saying whether that memory
 * holds the page or the page should read as erased. Reads copy held pages and fill the rest with
 * 0xFF. Every change goes through storeChanges, which compares the wanted bytes with what is held
 * and passes only the differing runs to storeRun. storeRun marks each touched page present before
 * storing. erase and program build their result piece by piece in the shared 64 KiB staging_
 * buffer, while load hands its bytes over unchanged. The region table built by the constructor
 * maps addresses and flash-wide sector indices to sectors.
 */
#include "sim/NorFlash.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quor {

namespace {

std::uint64_t sizeOf(const std::vector<FlashRegion>& regions)
{
    // The sum is taken in 64 bits, so a product of sector count and sector size cannot wrap in 32
    // bits.
    std::uint64_t size = 0;
    for (const FlashRegion& shape : regions)
        size += std::uint64_t{shape.sectorCount} * shape.sectorSize;
    return size;
}

// Calls visit(page index, offset in page, piece length) for every page piece of a range.
template <typename Visit> void walkPages(std::uint64_t address, std::uint64_t length, std::size_t pageSize, Visit visit)
{
    // For example, address 5000 with length 8000 and 4096-byte pages visits page 1 (offset 904,
    // 3192 bytes), then page 2 (offset 0, 4096 bytes), then page 3 (offset 0, 712 bytes).
    while (length > 0) {
        const std::size_t offset = address % pageSize;
        const std::size_t piece = std::min<std::uint64_t>(length, pageSize - offset);
        visit(static_cast<std::size_t>(address / pageSize), offset, piece);
        address += piece;
        length -= piece;
    }
}

// Whether a block of bytes reads as erased.
bool allErased(const std::uint8_t* bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == NorFlash::kErased; });
}

} // namespace

// size_ is declared before memory_, so it is already set when the anonymous memory is sized from
// it; that member order must stay.
NorFlash::NorFlash(std::vector<FlashRegion> regions)
    : size_(sizeOf(regions)), memory_(FlashMemory::anonymous(static_cast<std::size_t>(size_))), staging_(kStagingSize)
{
    std::uint64_t start = 0;
    std::uint32_t index = 0;
    // Regions are laid out back to back in the order given, and sector indices continue across
    // them.
    for (const FlashRegion& shape : regions) {
        regions_.push_back(Region{shape, start, index});
        start += std::uint64_t{shape.sectorCount} * shape.sectorSize;
        index += shape.sectorCount;
    }
    sectorCount_ = index;
    // The page count rounds up, so a flash of 10000 bytes has 3 pages, the last one partial.
    present_.assign(static_cast<std::size_t>((size_ + kPageSize - 1) / kPageSize), false);
}

void NorFlash::useMemory(FlashMemory memory)
{
    memory_ = std::move(memory);
    // Every page of the new memory is treated as holding its own bytes, so reads come from it
    // instead of the erased fill.
    present_.assign(present_.size(), true);
}

std::optional<FlashSector> NorFlash::sectorAt(std::uint64_t address) const
{
    // With regions {4 x 8 KiB, 2 x 64 KiB}, address 36864 passes the first region (end 32768) and
    // falls in the second: within = 0, so the sector is index 4, start 32768, size 65536. An
    // address at or past the flash's end gives nullopt.
    for (const Region& region : regions_) {
        const std::uint64_t regionEnd =
            region.start + std::uint64_t{region.shape.sectorCount} * region.shape.sectorSize;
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
        // With the same regions, index 5 falls in the second region (first index 4), so within = 1
        // and the start is 32768 + 65536 = 98304.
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
    // The check is written without computing address + length, so a huge length cannot wrap and
    // pass. A zero length at address == size_ is accepted.
    return address <= size_ && length <= size_ - address;
}

void NorFlash::makePresent(std::size_t index)
{
    if (present_[index])
        return;
    const std::size_t start = index * kPageSize;
    // The page is filled with 0xFF before its first store, so the bytes of the page outside the
    // stored run still read as erased. The last page may be shorter than 4096 bytes: with size
    // 10000, page 2 gets 1808 bytes.
    std::memset(memory_.writableBytes().data() + start, kErased, std::min<std::uint64_t>(kPageSize, size_ - start));
    present_[index] = true;
}

void NorFlash::storeRun(std::uint64_t address, std::span<const std::uint8_t> bytes)
{
    // Pages are made present before the store, because makePresent would otherwise overwrite the
    // stored bytes with 0xFF.
    walkPages(address, bytes.size(), kPageSize,
              [this](std::size_t index, std::size_t, std::size_t) { makePresent(index); });
    memory_.store(static_cast<std::size_t>(address), bytes);
}

void NorFlash::storeChanges(std::uint64_t address, std::span<const std::uint8_t> wanted)
{
    constexpr std::size_t kBlock = 64;
    std::size_t runStart = 0, runEnd = 0; // in `wanted`; empty when equal
    // A run spans consecutive changed 64-byte blocks and may cross page boundaries, because `at`
    // runs on through the whole of `wanted`. An unchanged block ends the run and stores it.
    const auto flush = [&] {
        if (runEnd > runStart)
            storeRun(address + runStart, wanted.subspan(runStart, runEnd - runStart));
        runStart = runEnd = 0;
    };
    std::size_t at = 0;
    walkPages(address, wanted.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        // An absent page has no held bytes, so a block counts as changed only if it is not all
        // 0xFF.
        const std::uint8_t* held = present_[index] ? memory_.bytes().data() + index * kPageSize + offset : nullptr;
        for (std::size_t block = 0; block < piece; block += kBlock) {
            const std::size_t n = std::min(kBlock, piece - block);
            const std::uint8_t* want = wanted.data() + at + block;
            // For example, with 200 wanted bytes that differ only at byte 70: block 64..127 opens
            // a run, block 128..191 is equal and stores those 64 bytes, and block 192..199 is
            // equal. Blocks are counted from the piece's start, not aligned to addresses.
            const bool changed = held ? std::memcmp(held + block, want, n) != 0 : !allErased(want, n);
            if (!changed) {
                flush();
                continue;
            }
            if (runEnd == runStart)
                runStart = at + block;
            runEnd = at + block + n;
        }
        at += piece;
    });
    flush();
}

bool NorFlash::erase(std::uint64_t from, std::uint64_t length)
{
    if (!contains(from, length))
        return false;
    // The buffer is filled with 0xFF once; eraseSpan then feeds up to 64 KiB of it at a time as
    // the wanted bytes.
    std::fill(staging_.begin(), staging_.end(), kErased);
    const auto eraseSpan = [this](std::uint64_t at, std::uint64_t end) {
        while (at < end) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(staging_.size(), end - at));
            storeChanges(at, std::span(staging_).first(n));
            at += n;
        }
    };
    // Pages never written read as erased already: only the spans of written ones are looked at.
    std::uint64_t spanStart = from, spanEnd = from;
    // Consecutive present pages are gathered into one span. An absent page erases the span
    // gathered so far and restarts it after itself, so absent pages are never compared or stored.
    walkPages(from, length, kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        const std::uint64_t pieceStart = std::uint64_t{index} * kPageSize + offset;
        if (!present_[index]) {
            eraseSpan(spanStart, spanEnd);
            spanStart = spanEnd = pieceStart + piece;
            return;
        }
        spanEnd = pieceStart + piece;
    });
    eraseSpan(spanStart, spanEnd);
    return true;
}

bool NorFlash::program(std::uint64_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t n = std::min(staging_.size(), data.size() - done);
        const auto staged = std::span(staging_).first(n);
        // Reading the current bytes first gives 0xFF for absent pages, so the AND works the same
        // on them. For example, old 0xF0 programmed with 0x3C gives 0x30.
        read(address + done, staged);
        for (std::size_t i = 0; i < n; ++i)
            staged[i] &= data[done + i];
        storeChanges(address + done, staged);
        done += n;
    }
    return true;
}

bool NorFlash::load(std::uint64_t address, std::span<const std::uint8_t> data)
{
    if (!contains(address, data.size()))
        return false;
    // There is no AND with the old bytes, so load can set bits back to 1.
    storeChanges(address, data);
    return true;
}

bool NorFlash::read(std::uint64_t address, std::span<std::uint8_t> out) const
{
    if (!contains(address, out.size()))
        return false;
    std::uint8_t* target = out.data();
    walkPages(address, out.size(), kPageSize, [&](std::size_t index, std::size_t offset, std::size_t piece) {
        // Absent pages are reported as erased without touching the memory.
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
    // A zero length also gives an empty vector, the same as a range outside the flash.
    if (!contains(address, length))
        return {};
    std::vector<std::uint8_t> bytes(length);
    read(address, bytes);
    return bytes;
}

} // namespace quor
