/*
 * Reads a version block in either layout from memory and answers lookups by "\"-separated key
 * paths. openVersionBlock takes ownership of the bytes and detects the layout from the root key.
 * It then caches spans of the fixed information and the translation table, and the first string
 * table's key, all pointing into block_. queryValue and versionString read through those caches,
 * and parseNode decodes one node at a time, clipped to its parent. programTitleParts builds the
 * window title from the program's own block or a named file's section, with the file name as
 * fallback.
 */
#include "settings/VersionInfo.h"

#include "base/ByteOrder.h"
#include "base/PathUtil.h"
#include "settings/ElfSection.h"
#include "settings/OwnVersionBlock.h"

#include <algorithm>
#include <cstdio>

namespace quor {

namespace {

constexpr std::size_t kFixedInfoSize = 52;
constexpr std::size_t kProductVersionMsOffset = 16;
constexpr std::size_t kProductVersionLsOffset = 20;
constexpr std::size_t kMinProductVersionCapacity = 19;
constexpr std::uint16_t kTextValue = 1; // node type of a wide node whose value is text

std::size_t align4(std::size_t offset)
{
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
    return (offset + 3) & ~std::size_t{3};
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Case is folded for ASCII letters only; other bytes, including the UTF-8 of wide keys, must
    // match exactly.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Text from offset up to its terminator, the end of the bytes or maxChars characters; wide text
// (UTF-16) comes back as UTF-8. `terminated` tells whether a terminator was met, and `next` is
// the offset just past it.
struct TextRead {
    std::string text;
    bool terminated = false;
    std::size_t next = 0;
};

TextRead readText(std::span<const std::uint8_t> bytes, std::size_t offset, bool wide, std::size_t maxChars)
{
    TextRead result;
    const std::size_t width = wide ? 2 : 1;
    std::size_t pos = offset;
    // maxChars counts code units read, a surrogate pair as one; running out of bytes stops the
    // loop with terminated still false.
    for (std::size_t chars = 0; chars < maxChars && pos + width <= bytes.size(); ++chars) {
        std::uint32_t code = wide ? readLe16(bytes, pos) : bytes[pos];
        pos += width;
        if (code == 0) {
            result.terminated = true;
            break;
        }
        // A high surrogate followed by a low one joins into one code point; otherwise the high
        // surrogate is passed on alone, as three UTF-8 bytes, and the next unit is read on its
        // own.
        if (wide && code >= 0xD800 && code < 0xDC00 && pos + 2 <= bytes.size()) {
            const std::uint32_t low = readLe16(bytes, pos);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                pos += 2;
            }
        }
        if (wide)
            appendUtf8(result.text, code);
        else
            result.text += static_cast<char>(code);
    }
    result.next = pos;
    return result;
}

// One node of the block: header (length, value length, and in the wide layout a type), key,
// value and children, each start aligned to 4 bytes. Every offset is clipped to the node, and
// the node to its parent.
struct Node {
    std::size_t end = 0;
    std::string key;
    std::span<const std::uint8_t> value;
    std::size_t childrenBegin = 0;
};

std::optional<Node> parseNode(std::span<const std::uint8_t> block, std::size_t begin, std::size_t limit, bool wide)
{
    const std::size_t headerSize = wide ? 6 : 4;
    if (begin + headerSize > limit)
        return std::nullopt;
    const std::uint16_t length = readLe16(block, begin);
    // A length below the header size is rejected, so any accepted node ends past its start and the
    // child loop in queryValue always moves forward.
    if (length < headerSize)
        return std::nullopt;
    Node node;
    node.end = std::min<std::size_t>(begin + length, limit);
    const std::uint16_t valueLength = readLe16(block, begin + 2);
    const std::uint16_t type = wide ? readLe16(block, begin + 4) : 0;

    // The key is read only from bytes inside the node, so a key with no terminator stops at the
    // node's end and the node is rejected.
    const auto nodeBytes = block.first(node.end);
    TextRead key = readText(nodeBytes, begin + headerSize, wide, node.end);
    if (!key.terminated)
        return std::nullopt;
    node.key = std::move(key.text);

    // In the wide layout a text value's length counts 2-byte characters; binary values and every
    // narrow value count bytes.
    const std::size_t valueSize = std::size_t{valueLength} * (wide && type == kTextValue ? 2 : 1);
    // Worked offsets for a wide root: the 6-byte header plus a 15-character key and its terminator
    // (32 bytes) reach 38, so the value starts at 40, and a 52-byte value puts the children at 92.
    const std::size_t valueBegin = std::min(align4(key.next), node.end);
    const std::size_t valueEnd = std::min(valueBegin + valueSize, node.end);
    node.value = block.subspan(valueBegin, valueEnd - valueBegin);
    node.childrenBegin = std::min(align4(valueBegin + valueSize), node.end);
    return node;
}

std::vector<std::string_view> pathParts(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < path.size()) {
        // Runs of separators give no empty parts, so "\" yields no parts at all and the lookup
        // returns the root's own value.
        const std::size_t cut = std::min(path.find('\\', pos), path.size());
        if (cut > pos)
            parts.push_back(path.substr(pos, cut - pos));
        pos = cut + 1;
    }
    return parts;
}

} // namespace

void VersionInfo::clear()
{
    block_.clear();
    loaded_ = false;
    wide_ = false;
    // The cached spans point into block_, so they are dropped together with its contents.
    fixedInfo_.reset();
    translations_.reset();
    fallbackKey_.clear();
}

bool VersionInfo::openVersionInfo(const std::string& file)
{
    // Clearing first means a failed read leaves nothing loaded, and every lookup then returns
    // none.
    clear();
    auto block = readElfSection(file, kVersionSectionName, kMaxVersionBlockSize);
    if (!block)
        return false;
    return openVersionBlock(std::move(*block));
}

bool VersionInfo::openVersionBlock(std::vector<std::uint8_t> block)
{
    clear();
    if (block.empty())
        return false;
    block_ = std::move(block);
    // Any non-empty block counts as loaded, even one that neither layout test recognises; it is
    // then read as narrow.
    loaded_ = true;

    // A wide block fails the narrow test (its type word sits where the narrow key starts).
    const std::size_t rootKeyChars = 16;
    wide_ = !equalsIgnoringCase(readText(block_, 4, false, rootKeyChars).text, "VS_VERSION_INFO") &&
            equalsIgnoringCase(readText(block_, 6, true, rootKeyChars).text, "VS_VERSION_INFO");

    // Spans shorter than the fixed information or than one translation entry are not kept, so the
    // later reads at fixed offsets stay inside them.
    if (const auto fixed = queryValue("\\"); fixed && fixed->size() >= kFixedInfoSize)
        fixedInfo_ = fixed;
    if (const auto table = queryValue("\\VarFileInfo\\Translation"); table && table->size() >= 4)
        translations_ = table;
    fallbackKey_ = findFallbackKey();
    return true;
}

// Walks the block by the offsets a well-formed one has: the root's key and value, then the
// first child's key, which must be "StringFileInfo", then the first string table's key.
std::string VersionInfo::findFallbackKey() const
{
    if (block_.size() < 4)
        return {};
    const std::size_t headerSize = wide_ ? 6 : 4;
    const std::size_t charSize = wide_ ? 2 : 1;
    const std::string_view stringFileInfo = "StringFileInfo";

    // pos is where the root's value begins: the header plus the 15-character root key and its
    // terminator, rounded up; narrow gives align4(4 + 16) = 20, wide gives align4(6 + 32) = 40.
    std::size_t pos = align4(headerSize + charSize * (15 + 1));
    // Adding the root's value length, stored at offset 2, reaches the first child, and skipping
    // that child's header reaches its key.
    pos = align4(pos + readLe16(block_, 2)) + headerSize;
    if (!equalsIgnoringCase(readText(block_, pos, wide_, stringFileInfo.size() + 1).text, stringFileInfo))
        return {};
    // No value of the StringFileInfo node is skipped: the first string table's header is taken to
    // follow its key directly, and that table's key is read to at most 8 characters.
    pos = align4(pos + charSize * (stringFileInfo.size() + 1)) + headerSize;
    return readText(block_, pos, wide_, 8).text;
}

std::optional<std::span<const std::uint8_t>> VersionInfo::queryValue(std::string_view path) const
{
    if (!loaded_)
        return std::nullopt;
    const std::span<const std::uint8_t> block(block_);
    auto node = parseNode(block, 0, block.size(), wide_);
    // Each part is matched against the current node's children in order, case-insensitively; the
    // first match wins, and a child that fails to parse ends the search at that level.
    for (const std::string_view part : pathParts(path)) {
        if (!node)
            return std::nullopt;
        std::optional<Node> found;
        for (std::size_t child = node->childrenBegin; child < node->end;) {
            auto candidate = parseNode(block, child, node->end, wide_);
            if (!candidate)
                break;
            if (equalsIgnoringCase(candidate->key, part)) {
                found = std::move(candidate);
                break;
            }
            child = align4(candidate->end);
        }
        node = std::move(found);
    }
    if (!node)
        return std::nullopt;
    return node->value;
}

std::string VersionInfo::textOf(std::span<const std::uint8_t> bytes) const
{
    return readText(bytes, 0, wide_, bytes.size()).text;
}

bool VersionInfo::productVersionText(char* buffer, std::size_t capacity) const
{
    if (!fixedInfo_ || !buffer || capacity < kMinProductVersionCapacity)
        return false;
    const std::uint32_t ms = readLe32(*fixedInfo_, kProductVersionMsOffset);
    const std::uint32_t ls = readLe32(*fixedInfo_, kProductVersionLsOffset);
    std::snprintf(buffer, capacity, "%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                  static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    return true;
}

std::optional<std::string> VersionInfo::versionString(int nameIndex, std::size_t translationIndex) const
{
    constexpr int nameCount = static_cast<int>(std::size(kVersionStringNames));
    // Each entry takes 4 bytes, so an 8-byte translation table passes this test only for indexes 0
    // and 1.
    if (!loaded_ || !translations_ || nameIndex < 0 || nameIndex >= nameCount ||
        translationIndex >= translations_->size() / 4)
        return std::nullopt;
    const std::string_view name = kVersionStringNames[nameIndex];
    // The low word is written first in the table key, so the entry 0x00020001 gives "00010002".
    const std::uint32_t translation = readLe32(*translations_, translationIndex * 4);

    char table[24];
    std::snprintf(table, sizeof table, "%04x%04x", static_cast<unsigned>(translation & 0xFFFF),
                  static_cast<unsigned>(translation >> 16));
    auto value = queryValue(std::string("\\StringFileInfo\\") + table + "\\" + std::string(name));
    // Blocks whose translation entry does not name their string table still have one.
    if (!value && !fallbackKey_.empty())
        value = queryValue("\\StringFileInfo\\" + fallbackKey_ + "\\" + std::string(name));
    if (!value)
        return std::nullopt;
    return textOf(*value);
}

namespace {

// The product name and version of a loaded block over the fallback title.
ProgramTitle titleFrom(const VersionInfo& info, ProgramTitle title)
{
    if (!info.loaded())
        return title;
    if (auto name = info.versionString(kProductNameIndex, 0))
        title.name = std::move(*name);
    char version[30];
    if (info.productVersionText(version, sizeof version))
        title.version = version;
    return title;
}

ProgramTitle fallbackTitle(const std::string& programFile)
{
    return {fileNamePart(programFile), "x.x.x.x"};
}

} // namespace

ProgramTitle programTitleParts()
{
    VersionInfo info;
    // An empty own block fails to open and leaves info unloaded, so the fallback title is returned
    // unchanged.
    info.openVersionBlock(ownVersionBlock());
    return titleFrom(info, fallbackTitle(programFilePath()));
}

ProgramTitle programTitleParts(const std::string& programFile)
{
    VersionInfo info;
    info.openVersionInfo(programFile);
    return titleFrom(info, fallbackTitle(programFile));
}

} // namespace quor
