#pragma once
// The state folder of a simulated handset, kept across runs:
//   flash.bin      the whole NOR flash, mapped: changes land in it as they are made
//                  (created erased when absent)
//   eeprom.txt     the stored parameters (EepromStore::toText)
//   nand-<n>.bin   the n-th NAND image of the last link session (written as it arrives, as
//                  nand-<n>.bin.part until the session's state is saved)
//   session.json   the counters of the last link session
//   handset.ini    optional configuration, read only (HandsetIni.h)
// eeprom.txt and session.json are written to a temporary name and renamed, so a reader never
// sees half a file.

#include "sim/EepromStore.h"
#include "sim/HandsetConfig.h"
#include "sim/HandsetCounters.h"
#include "sim/NandStore.h"
#include "sim/NorFlash.h"

#include <filesystem>
#include <string>

namespace quor {

class HandsetStateFolder {
public:
    explicit HandsetStateFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& path() const { return folder_; }

    // Reads handset.ini over the defaults. Empty when fine (also when there is none).
    std::string readConfig(HandsetConfig& config) const;

    // Creates the folder when needed, maps flash.bin behind the flash, loads eeprom.txt and
    // sends the NAND images to the folder. A flash.bin of another size (the geometry changed)
    // is kept as far as it fits, the rest erased.
    std::string load(NorFlash& flash, EepromStore& eeprom, NandStore& nand) const;

    // Publishes the session's NAND images (removing those of older sessions), then writes
    // eeprom.txt and session.json. The flash is in flash.bin already.
    std::string save(const EepromStore& eeprom, NandStore& nand, const HandsetCounters& counters) const;

private:
    std::filesystem::path folder_;
};

} // namespace quor
