#pragma once
// The downloader program as it runs on the handset after boot: it carries out one decoded
// command at a time against the flash, the EEPROM and the NAND, and says what to answer.

#include "sim/CommandFrame.h"
#include "sim/EepromStore.h"
#include "sim/HandsetConfig.h"
#include "sim/HandsetCounters.h"
#include "sim/HandsetFaults.h"
#include "sim/NandStore.h"
#include "sim/NorFlash.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quor {

struct CommandOutcome {
    std::uint8_t status = 0;
    std::optional<std::vector<std::uint8_t>> response; // queued for the IN pipe
};

class HandsetDownloader {
public:
    // Everything is borrowed and must outlive the downloader; the model owns it all.
    HandsetDownloader(const HandsetConfig& config, NorFlash& flash, EepromStore& eeprom, NandStore& nand,
                      HandsetCounters& counters, FaultState& faults);

    CommandOutcome execute(const Command& command);
    // A fresh boot: no sector selected, no erase running.
    void restart();

    static constexpr std::uint8_t kFailed = 1; // the generic failure status

private:
    struct Selection {
        std::uint32_t address = 0;
        FlashSector sector;
        std::uint64_t readPosition = 0;
        std::uint64_t readEnd = 0;
        std::uint64_t writePosition = 0;
        bool erasePending = true;
    };
    struct EraseRun {
        std::uint8_t pollCode = 0;
        std::uint32_t next = 0; // sector index
        std::uint32_t last = 0;
    };

    CommandOutcome faulted(const Command& command, std::uint8_t status);
    CommandOutcome flashInfo();
    CommandOutcome startEraseAll();
    CommandOutcome startEraseArea(const Command& command);
    CommandOutcome pollErase(std::uint8_t code);
    CommandOutcome selectSector(const Command& command);
    CommandOutcome readSectorPiece();
    CommandOutcome programData(const Command& command);
    CommandOutcome readFlash(const Command& command);
    CommandOutcome areaInfo(const Command& command);
    CommandOutcome nandData(const Command& command);
    CommandOutcome parameterData(const Command& command);
    std::vector<std::uint8_t> flashBytesPadded(std::uint64_t address, std::uint64_t length) const;

    const HandsetConfig& config_;
    NorFlash& flash_;
    EepromStore& eeprom_;
    NandStore& nand_;
    HandsetCounters& counters_;
    FaultState& faults_;
    std::optional<Selection> selection_;
    std::optional<EraseRun> erase_;
};

} // namespace quor
