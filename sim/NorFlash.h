#pragma once
// The handset's NOR flash: bytes with a sector geometry. Erasing sets bytes to 0xFF;
// programming can only clear bits (new = old AND data), so a write that skipped its erase
// leaves visible traces. The bytes live in one FlashMemory: anonymous memory whose untouched
// pages read as erased and cost nothing, or a mapped flash.bin. Bytes are only stored where
// they change, so an erase of erased bytes or a program that clears no bit leaves a mapped
// file's pages clean: a re-flash that programs nothing writes nothing back.

#include "sim/FlashMemory.h"
#include "sim/HandsetConfig.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor {

struct FlashSector {
    std::uint32_t index = 0; // counted over the whole flash, from 0
    std::uint32_t start = 0;
    std::uint32_t size = 0;

    std::uint64_t end() const { return std::uint64_t{start} + size; }
    bool operator==(const FlashSector&) const = default;
};

class NorFlash {
public:
    static constexpr std::uint8_t kErased = 0xFF;

    // The regions must have passed HandsetConfig::problem().
    explicit NorFlash(std::vector<FlashRegion> regions);

    std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }
    std::uint32_t sectorCount() const { return sectorCount_; }
    std::optional<FlashSector> sectorAt(std::uint64_t address) const;
    std::optional<FlashSector> sectorByIndex(std::uint32_t index) const;
    bool contains(std::uint64_t address, std::uint64_t length) const;

    // Erases [from, from + length). False (and nothing erased) when it leaves the flash.
    bool erase(std::uint64_t from, std::uint64_t length);
    // Programs with NOR semantics. False (and nothing written) when it leaves the flash.
    bool program(std::uint64_t address, std::span<const std::uint8_t> data);
    // Replaces contents as they are, bypassing NOR rules: state files and test set-ups.
    bool load(std::uint64_t address, std::span<const std::uint8_t> data);

    // Copies [address, address + out.size()); false (and nothing copied) when it leaves the flash.
    bool read(std::uint64_t address, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> read(std::uint64_t address, std::uint64_t length) const; // empty when outside

    // Puts the bytes in `memory` (of the flash's size) behind the flash, as they are: a mapped
    // flash.bin holds the flash's contents.
    void useMemory(FlashMemory memory);

private:
    struct Region {
        FlashRegion shape;
        std::uint64_t start = 0;
        std::uint32_t firstIndex = 0;
    };
    static constexpr std::size_t kPageSize = 4096;

    // The page's bytes, set up erased at its first write (anonymous memory only).
    std::uint8_t* writablePage(std::size_t index);

    std::vector<Region> regions_;
    std::uint32_t sectorCount_ = 0;
    std::uint64_t size_ = 0;
    FlashMemory memory_;
    // Per page: whether the memory holds its bytes. A page that does not reads as erased;
    // every page of a mapped file does.
    std::vector<bool> present_;
};

} // namespace quor
