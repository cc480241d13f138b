#pragma once
// The handset's NOR flash: bytes with a sector geometry. Erasing sets bytes to 0xFF;
// programming can only clear bits (new = old AND data), so a write that skipped its erase
// leaves visible traces. The bytes live in one FlashMemory: anonymous memory whose untouched
// pages read as erased and cost nothing, or a mapped flash.bin. Bytes are only stored where
// they change, in runs, so an erase of erased bytes or a program that clears no bit leaves a
// file's pages clean: a re-flash that programs nothing writes nothing back.

#include "sim/FlashMemory.h"
#include "sim/HandsetConfig.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
    // Empty while every change reached the memory's file.
    const std::string& storeProblem() const { return memory_.writeProblem(); }

private:
    struct Region {
        FlashRegion shape;
        std::uint64_t start = 0;
        std::uint32_t firstIndex = 0;
    };
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kStagingSize = 64 * 1024;

    // Sets the page up erased before its first write (anonymous memory only).
    void makePresent(std::size_t index);
    // Makes the flash hold `wanted` at `address`, storing only the runs that differ.
    void storeChanges(std::uint64_t address, std::span<const std::uint8_t> wanted);
    void storeRun(std::uint64_t address, std::span<const std::uint8_t> bytes);

    std::vector<Region> regions_;
    std::uint32_t sectorCount_ = 0;
    std::uint64_t size_ = 0;
    FlashMemory memory_;
    // Per page: whether the memory holds its bytes. A page that does not reads as erased;
    // every page of a mapped file does.
    std::vector<bool> present_;
    std::vector<std::uint8_t> staging_; // what an erase or a program makes of a piece
};

} // namespace quor
