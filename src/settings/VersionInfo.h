#pragma once
// The version block of a program file, in the version-resource layout (narrow or wide), and
// the window title parts taken from the running program's own block.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// The executable section the build embeds the block in. Its name is a C identifier, so the
// linker marks where it starts and ends in the running program (see OwnVersionBlock.h).
inline constexpr std::string_view kVersionSectionName = "quor_version";
// A block's length is a 16-bit field; anything larger is not a version block.
inline constexpr std::size_t kMaxVersionBlockSize = 0x10000;

// The twelve standard string names, in their documented (alphabetical) order.
inline constexpr const char* kVersionStringNames[] = {
    "Comments",        "CompanyName",      "FileDescription", "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "PrivateBuild",    "ProductName", "ProductVersion", "SpecialBuild",
};
inline constexpr int kProductNameIndex = 9;

class VersionInfo {
public:
    // Fetches the block embedded in the named file and parses it.
    bool openVersionInfo(const std::string& file);
    // Parses a block already in memory (what openVersionInfo does once it has the bytes).
    bool openVersionBlock(std::vector<std::uint8_t> block);

    bool loaded() const { return loaded_; }
    bool wideLayout() const { return wide_; }
    // The first string table's key as found by walking the block; empty when there is none.
    const std::string& fallbackKey() const { return fallbackKey_; }

    // "%d.%d.%d.%d" of the product version; false without fixed information, without a buffer
    // or with a capacity below 19. Never writes more than capacity bytes.
    bool productVersionText(char* buffer, std::size_t capacity) const;
    // A string value by name index and translation index; none when nothing is loaded, there is
    // no translation table or entry, or the string is in neither the translation's table nor
    // the fallback one.
    std::optional<std::string> versionString(int nameIndex, std::size_t translationIndex) const;
    // The value bytes at a "\"-separated path ("\" itself is the fixed information). The
    // returned span stays valid until the next open.
    std::optional<std::span<const std::uint8_t>> queryValue(std::string_view path) const;

private:
    void clear();
    std::string findFallbackKey() const;
    std::string textOf(std::span<const std::uint8_t> bytes) const;

    std::vector<std::uint8_t> block_;
    bool loaded_ = false;
    bool wide_ = false;
    std::optional<std::span<const std::uint8_t>> fixedInfo_;
    std::optional<std::span<const std::uint8_t>> translations_;
    std::string fallbackKey_;
};

struct ProgramTitle {
    std::string name;
    std::string version;
};

// Name and version for the window title: the product name and product version of the running
// program's block, else its file name and "x.x.x.x".
ProgramTitle programTitleParts();
ProgramTitle programTitleParts(const std::string& programFile);

} // namespace quor
