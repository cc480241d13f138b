/*
 * Builds every sample file in memory from fixed seeds and fixed texts, then writes them into one
 * folder. Each entry of generatedFiles pairs a listed name and purpose with a function that makes
 * the bytes. sampleWorkspaceFiles copies out only the name-purpose pairs. writeSampleWorkspace
 * runs each maker in list order and writes its result, stopping at the first failure. Binary
 * content comes from imageBytes, optionally behind a readable title, and the packed images go
 * through packImage with a header naming a target and an identifier.
 */
#include "cli/SampleWorkspace.h"

#include "base/ByteOrder.h"
#include "cli/FileBytes.h"
#include "cli/FileProblem.h"
#include "images/PackedHeader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace quor {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Target codes for the packed headers: firmware.wpb carries kTarn2Target, content.wpb carries
// kNandTarget.
constexpr std::uint32_t kTarn2Target = 0x00000100;
constexpr std::uint32_t kNandTarget = 0x01000002;

// Looks like firmware: runs of repeated pseudo-random values, so that packing shrinks it
// while no two sectors are alike. The same seed gives the same bytes everywhere.
Bytes imageBytes(std::size_t size, std::uint32_t seed)
{
    Bytes bytes;
    bytes.reserve(size);
    // The seed is scattered into the starting state, and next() is a 32-bit xorshift with shifts
    // 13, 17 and 5. Nothing else feeds it, so a given seed always yields the same sequence.
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (bytes.size() < size) {
        const std::uint32_t draw = next();
        // The top byte of each draw picks a run length from 1 to 6, and the low byte is the value
        // repeated. For example, a top byte of 0x0A gives 1 + 10 % 6 = 5 copies. The inner test
        // stops at size, so the last run may be cut short.
        const std::size_t run = 1 + (draw >> 24) % 6;
        for (std::size_t i = 0; i < run && bytes.size() < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(draw));
    }
    return bytes;
}

Bytes textBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// size counts the title too, so it must be at least the title's length; the generated bytes fill
// the remainder.
Bytes withTitle(std::string_view title, std::size_t size, std::uint32_t seed)
{
    Bytes bytes = textBytes(title);
    const Bytes rest = imageBytes(size - bytes.size(), seed);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

Bytes firmware()
{
    // Every call uses the same size and seed, so firmware.wpb and firmware.bin hold identical
    // firmware. This is why every sector is skipped when the raw binary follows the packed one.
    return withTitle("QUORSIM SAMPLE FIRMWARE 1.0\n", 640 * 1024 + 300, 11);
}

Bytes packed(const Bytes& data, std::uint32_t target, std::uint32_t id)
{
    // Only the target and image identifier are set; the other header fields keep their defaults.
    PackedHeader header;
    header.targetCode = target;
    header.imageId = id;
    return packImage(data, header);
}

// "WCUSCUST" and FRED records: customization content the job converts for the flash.
Bytes customization()
{
    // The layout is "WCUSCUST", then for each record "FRED", a 32-bit little-endian size and the
    // payload. For example, the first record's size sits at bytes 12 to 15 and holds 3000, and the
    // second record starts at 8 + 8 + 3000 = 3016.
    Bytes file = textBytes("WCUSCUST");
    const std::size_t recordSizes[] = {3000, 5000, 1200};
    std::uint32_t seed = 21;
    for (const std::size_t size : recordSizes) {
        const Bytes payload = imageBytes(size, seed++);
        const std::size_t at = file.size();
        // The eight header bytes must exist before writeLe32 stores the size into them through the
        // span.
        file.resize(at + 8);
        file[at] = 'F';
        file[at + 1] = 'R';
        file[at + 2] = 'E';
        file[at + 3] = 'D';
        writeLe32(std::span<std::uint8_t>(file), at + 4, static_cast<std::uint32_t>(size));
        file.insert(file.end(), payload.begin(), payload.end());
    }
    return file;
}

constexpr std::string_view kParameters = R"(// Sample EEPROM parameters.
//
// Table entries: the name alone on its line, its numbers on the lines below. The built-in
// table knows each name's identifier and layout.
WBattLev1
3
WBattLev2
7
WBoardGain
0x20
WMsCm3
1 2 3 4 5      the numbers may be followed by a remark
WImei
3 5 4 1 2 0 9 8 7

// Typed entries: the name, the identifier, the size in bytes and a number that is not used;
// then the values, each group closed by its type.
WGreetingText 0x30 16 0
Hello, handset%ascii
WCalibration 0x31 8 0
1 2 %u8
-5 %s16
0x12345678 %u32
)";

constexpr std::string_view kHandsetIni =
    R"(; A simulated handset for the sample workspace: copy this file into the state folder
; given to 'quordl flash --simulate'.
;
; The customization area sits clear of the address cus.fdi is written to (0x01000000), so
; that the customization file and the FDI image keep their own sectors.
[areas]
5 = 0x01C00000, 0x00200000
)";

// The maker runs only when the folder is written, so listing the files costs nothing.
struct Generated {
    SampleFile file;
    std::function<Bytes()> make;
};

const std::vector<Generated>& generatedFiles()
{
    // The static list is built once, and its order is both the order the files are written and the
    // order the help lists them.
    static const std::vector<Generated> files = {
        {{"bootrom_c.bin", "bootstrap program for the simulated handset (read from the current folder)"},
         [] { return withTitle("QUORSIM BOOTSTRAP\n", 4096, 1); }},
        {{"quor_downloader.bin", "downloader program for the simulated handset (read from the current folder)"},
         [] { return withTitle("QUORSIM DOWNLOADER\n", 40000, 2); }},
        {{"firmware.wpb", "packed flash binary (target tarn2), programmed from address 0"},
         [] { return packed(firmware(), kTarn2Target, 0x00010000); }},
        {{"firmware.bin", "the same firmware as a raw binary: flashed after firmware.wpb, every sector is skipped"},
         [] { return firmware(); }},
        {{"params.e2p", "EEPROM parameters: table entries and typed entries"}, [] { return textBytes(kParameters); }},
        {{"custom.cus", "customization file (WCUSCUST with three FRED records) for the customization area"},
         customization},
        {{"cus.fdi", "FDI image, written at 0x01000000"}, [] { return withTitle("QUORSIM CUS FDI\n", 96 * 1024, 31); }},
        {{"content.wpb", "packed NAND image (target Nand flash)"},
         [] { return packed(withTitle("QUORSIM NAND CONTENT\n", 300 * 1024, 41), kNandTarget, 0x00020000); }},
        {{"handset.ini", "configuration of the simulated handset, for the --simulate state folder"},
         [] { return textBytes(kHandsetIni); }},
    };
    return files;
}

} // namespace

const std::vector<SampleFile>& sampleWorkspaceFiles()
{
    // The names and purposes are copied once into a static list, so callers get a lasting
    // reference without generating any bytes.
    static const std::vector<SampleFile> files = [] {
        std::vector<SampleFile> list;
        for (const Generated& generated : generatedFiles())
            list.push_back(generated.file);
        return list;
    }();
    return files;
}

std::string writeSampleWorkspace(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot create " + fullPath(folder) + ": " + error.message();
    // Each file's bytes are made just before the file is written. A failed write returns
    // writeWholeFile's problem text, and the files written before it stay in place.
    for (const Generated& generated : generatedFiles()) {
        std::string problem;
        const Bytes bytes = generated.make();
        if (!writeWholeFile((std::filesystem::path(folder) / generated.file.name).string(), bytes, problem))
            return problem;
    }
    // An empty text means every file was written.
    return {};
}

} // namespace quor
