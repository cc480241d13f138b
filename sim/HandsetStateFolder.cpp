/*
 * Reads and writes the files of a simulated handset's state folder. readConfig applies handset.ini
 * over the given config; load creates the folder, maps flash.bin behind the flash, reads
 * eeprom.txt and points NAND storage at the folder. save publishes the NAND images before writing
 * eeprom.txt and session.json, each through a temporary copy renamed over the target.
 */
#include "sim/HandsetStateFolder.h"

#include "sim/HandsetIni.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace quor {

namespace fs = std::filesystem;

namespace {

// Binary read of the whole file; an empty file gives empty bytes, and only a hard stream error
// counts as failure.
bool readWhole(const fs::path& file, std::string& bytes)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes a temporary file beside `file` and renames it over, so a crash never leaves a
// half-written state file behind.
bool writeAtomically(const fs::path& file, const std::function<void(std::ofstream&)>& fill)
{
    // For example eeprom.txt is first written as eeprom.txt.tmp in the same folder, so the rename
    // stays within one filesystem.
    fs::path temporary = file;
    temporary += ".tmp";
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        fill(out);
        out.close();
        // Checked after close() so a failure to open, write or flush all remove the copy and
        // report false.
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, file, error);
    if (error) {
        // The file cannot be replaced (it is a folder, say): the copy must not stay behind.
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return !error;
}

bool writeWhole(const fs::path& file, const void* bytes, std::size_t size)
{
    return writeAtomically(file, [&](std::ofstream& out) {
        out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    });
}

bool writeWhole(const fs::path& file, const std::string& text)
{
    return writeWhole(file, text.data(), text.size());
}

} // namespace

std::string HandsetStateFolder::readConfig(HandsetConfig& config) const
{
    std::string text;
    const fs::path file = folder_ / "handset.ini";
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, leaves the defaults and is not an
    // error.
    if (!fs::exists(file, error))
        return {};
    if (!readWhole(file, text))
        return "cannot read " + file.string();
    if (auto problem = applyHandsetIni(text, config); !problem.empty())
        return problem;
    return config.problem();
}

std::string HandsetStateFolder::load(NorFlash& flash, EepromStore& eeprom, NandStore& nand) const
{
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error)
        return "cannot create the state folder " + folder_.string() + ": " + error.message();

    std::string problem;
    auto memory = FlashMemory::mapFile(folder_ / "flash.bin", flash.size(), problem);
    if (!memory)
        return problem;
    flash.useMemory(std::move(*memory));

    std::string bytes;
    const fs::path eepromFile = folder_ / "eeprom.txt";
    // Without eeprom.txt the passed-in store is left as it was.
    if (fs::exists(eepromFile, error)) {
        if (!readWhole(eepromFile, bytes))
            return "cannot read " + eepromFile.string();
        eeprom = EepromStore::fromText(bytes);
    }
    nand.useFolder(folder_);
    return {};
}

std::string HandsetStateFolder::save(const EepromStore& eeprom, NandStore& nand, const HandsetCounters& counters) const
{
    std::error_code error;
    // A failure to create the folder is not reported here; the writes that follow fail and report
    // it.
    fs::create_directories(folder_, error);
    // NAND images are published first, so if that fails neither eeprom.txt nor session.json is
    // written.
    if (auto problem = nand.publish(); !problem.empty())
        return problem;
    if (!writeWhole(folder_ / "eeprom.txt", eeprom.toText()))
        return "cannot write eeprom.txt";
    if (!writeWhole(folder_ / "session.json", counters.toJson()))
        return "cannot write session.json";
    return {};
}

} // namespace quor
