#pragma once
// What the handset sees of a flash binary and holds the tool to afterwards.
//
// A binary is the one write that starts at address 0: a run of selects, sector reads and data
// packets beginning with a select of address 0 (customization and FDI images start elsewhere,
// a verify sends no data). Once such a run programmed data and the tool moves on, the binary
// is finalized: 13 comes first (the order of 12, 18 and 14 is the finalize order's own rule).
// A run that programmed nothing (every sector already equal) looks to the handset like a
// verify, so nothing is owed after it.
//
// The length in the 12 that follows such a run is checked against the flash: the tool writes
// the image (L bytes), its checksum word at 4 * floor(L / 4) (the XOR of the whole words
// before it) and 0xFF filler, so a length V is the image's when the flash word at
// 4 * floor(V / 4) is the XOR of the words before it and the write's last byte (V + 3) lies in
// the last sector the run selected. L + 4 fails: the word after the checksum is filler, or
// lies past the run.

#include "sim/CommandFrame.h"
#include "sim/NorFlash.h"
#include "sim/ProtocolRules.h"

#include <cstdint>
#include <optional>

namespace quor {

class FlashBinaryWatch {
public:
    explicit FlashBinaryWatch(const NorFlash& flash) : flash_(flash) {}

    // A fresh boot: no write under way, nothing owed.
    void restart();
    // A transfer the handset did not take: the tool may have given up on the binary, so what
    // it would owe afterwards is not held against it.
    void lostTrack();

    // The breach of a command that arrives now, before it is carried out.
    std::optional<Breach> check(const Command& command);
    // What the command did: a sector selected, a data packet taken, one refused.
    void selected(std::uint32_t address, const FlashSector& sector);
    void programmed();
    void refusedData();

private:
    enum class Stage : std::uint8_t { Idle, Writing, AfterFinalizeFirst };

    std::optional<Breach> afterWrite(const Command& command);
    std::optional<Breach> checkImageLength(std::uint32_t length) const;
    // The XOR of the flash's 32-bit little-endian words in [0, end).
    std::uint32_t wordsXor(std::uint64_t end) const;

    const NorFlash& flash_;
    Stage stage_ = Stage::Idle;
    bool programmed_ = false;
    FlashSector lastSector_;
};

} // namespace quor
