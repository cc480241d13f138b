#pragma once
// The state folder of a simulated handset, kept across runs:
//   flash.bin      the whole NOR flash (exactly its size; created erased when absent)
//   eeprom.txt     the stored parameters (EepromStore::toText)
//   nand-<n>.bin   the n-th NAND image of the last link session
//   session.json   the counters of the last link session
//   handset.ini    optional configuration, read only (HandsetIni.h)
// Every file is written to a temporary name and renamed, so a reader never sees half a file.

#include "sim/EepromStore.h"
#include "sim/HandsetConfig.h"
#include "sim/HandsetCounters.h"
#include "sim/NorFlash.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quor {

class HandsetStateFolder {
public:
    explicit HandsetStateFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& path() const { return folder_; }

    // Reads handset.ini over the defaults. Empty when fine (also when there is none).
    std::string readConfig(HandsetConfig& config) const;

    // Creates the folder when needed and loads flash.bin and eeprom.txt. A flash.bin of
    // another size (the geometry changed) is loaded as far as it fits, the rest erased.
    std::string load(NorFlash& flash, EepromStore& eeprom) const;

    // Writes flash.bin (only when the flash changed or the file is missing), eeprom.txt, the
    // NAND images (removing those of older sessions) and session.json, in that order.
    std::string save(NorFlash& flash, const EepromStore& eeprom, const std::vector<std::vector<std::uint8_t>>& nand,
                     const HandsetCounters& counters) const;

private:
    std::filesystem::path folder_;
};

} // namespace quor
