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
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        fill(out);
        out.close();
        if (!out)
            return false;
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    return !error;
}

bool writeWhole(const fs::path& file, const void* bytes, std::size_t size)
{
    return writeAtomically(file, [&](std::ofstream& out) {
        out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    });
}

bool writeFlash(const fs::path& file, const NorFlash& flash)
{
    return writeAtomically(file, [&](std::ofstream& out) {
        flash.visit([&out](std::span<const std::uint8_t> page) {
            out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
        });
    });
}

// Loads page by page and leaves erased pages alone, so a mostly empty flash stays cheap.
bool loadFlash(const fs::path& file, NorFlash& flash)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> page(4096);
    std::uint64_t address = 0;
    while (address < flash.size()) {
        const auto wanted = std::min<std::uint64_t>(page.size(), flash.size() - address);
        in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(wanted));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (std::any_of(page.begin(), page.begin() + got, [](std::uint8_t b) { return b != NorFlash::kErased; }))
            flash.load(address, std::span(page).first(got));
        address += got;
        if (got < wanted)
            break;
    }
    if (in.bad())
        return false;
    // A file of another size (the geometry changed) is rewritten at the next save.
    in.peek();
    if (address == flash.size() && in.eof())
        flash.markClean();
    else
        flash.markDirty();
    return true;
}

bool writeWhole(const fs::path& file, const std::string& text)
{
    return writeWhole(file, text.data(), text.size());
}

bool isNandImageName(const std::string& name)
{
    return name.rfind("nand-", 0) == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".bin") == 0;
}

} // namespace

std::string HandsetStateFolder::readConfig(HandsetConfig& config) const
{
    std::string text;
    const fs::path file = folder_ / "handset.ini";
    std::error_code error;
    if (!fs::exists(file, error))
        return {};
    if (!readWhole(file, text))
        return "cannot read " + file.string();
    if (auto problem = applyHandsetIni(text, config); !problem.empty())
        return problem;
    return config.problem();
}

std::string HandsetStateFolder::load(NorFlash& flash, EepromStore& eeprom) const
{
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error)
        return "cannot create the state folder " + folder_.string() + ": " + error.message();

    const fs::path flashFile = folder_ / "flash.bin";
    if (fs::exists(flashFile, error)) {
        if (!loadFlash(flashFile, flash))
            return "cannot read " + flashFile.string();
    } else if (!writeFlash(flashFile, flash)) {
        return "cannot write " + flashFile.string();
    } else {
        flash.markClean();
    }

    std::string bytes;
    const fs::path eepromFile = folder_ / "eeprom.txt";
    if (fs::exists(eepromFile, error)) {
        if (!readWhole(eepromFile, bytes))
            return "cannot read " + eepromFile.string();
        eeprom = EepromStore::fromText(bytes);
    }
    return {};
}

std::string HandsetStateFolder::save(NorFlash& flash, const EepromStore& eeprom,
                                     const std::vector<std::vector<std::uint8_t>>& nand,
                                     const HandsetCounters& counters) const
{
    std::error_code error;
    fs::create_directories(folder_, error);
    const fs::path flashFile = folder_ / "flash.bin";
    if (flash.dirty() || !fs::exists(flashFile, error)) {
        if (!writeFlash(flashFile, flash))
            return "cannot write " + flashFile.string();
        flash.markClean();
    }
    if (!writeWhole(folder_ / "eeprom.txt", eeprom.toText()))
        return "cannot write eeprom.txt";

    for (const auto& entry : fs::directory_iterator(folder_, error))
        if (isNandImageName(entry.path().filename().string()))
            fs::remove(entry.path(), error);
    for (std::size_t n = 0; n < nand.size(); ++n)
        if (!writeWhole(folder_ / ("nand-" + std::to_string(n) + ".bin"), nand[n].data(), nand[n].size()))
            return "cannot write nand-" + std::to_string(n) + ".bin";

    if (!writeWhole(folder_ / "session.json", counters.toJson()))
        return "cannot write session.json";
    return {};
}

} // namespace quor
