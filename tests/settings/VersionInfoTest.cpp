/*
 * Tests VersionInfo, which reads a version resource block in a narrow or wide layout, and the ELF
 * section reader that pulls such a block out of a program file. Node and encode lay out single
 * nodes byte by byte. stringNode and makeBlock assemble a root with a fixed-info value, a string
 * table and a translation, and makeElf wraps a block in a minimal ELF64 file. The tests open these
 * with openVersionBlock or openVersionInfo, then check the product version text, the fallback key
 * and versionString lookups, including on damaged input and on the running test program.
 */
#include "settings/VersionInfo.h"

#include "base/ByteOrder.h"
#include "base/PathUtil.h"
#include "settings/ElfSection.h"
#include "settings/OwnVersionBlock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace quor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A version block node as the resource compiler lays it out, in either layout.
struct Node {
    std::string key;
    Bytes value;
    // Written as the node's second header word; stringNode sets it to a count of characters for
    // wide text and a count of bytes otherwise.
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0; // wide layout only: 1 for text values
    // Encoded after the value, each child starting on a 4-byte boundary.
    std::vector<Node> children;
};

// Zero-fills up to the next multiple of 4; does nothing when the size is already aligned.
void pad4(Bytes& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

// Writes each char as one byte, or as that byte plus a zero in wide layout, then a terminator of
// one or two zero bytes.
void appendText(Bytes& bytes, const std::string& text, bool wide)
{
    for (const char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        if (wide)
            bytes.push_back(0);
    }
    bytes.insert(bytes.end(), wide ? 2 : 1, 0);
}

// Lays out a node as header, key, padding, value and padded children, and fills in the header
// last, since the total length is known only then. Worked size: the narrow "Translation" node is 4
// header bytes, then 12 key bytes with the NUL, no padding, then 4 value bytes, 20 in all.
Bytes encode(const Node& node, bool wide)
{
    Bytes bytes(wide ? 6 : 4, 0);
    appendText(bytes, node.key, wide);
    pad4(bytes);
    bytes.insert(bytes.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        pad4(bytes);
        const Bytes encoded = encode(child, wide);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    // The length covers the whole node including its children but not any padding after it; the
    // parent pads before it appends the next child.
    writeLe16(bytes, 0, static_cast<std::uint16_t>(bytes.size()));
    writeLe16(bytes, 2, node.valueLength);
    if (wide)
        writeLe16(bytes, 4, node.type);
    return bytes;
}

// Worked value: "Quor" in wide layout gives 10 value bytes and a valueLength of 5 characters; in
// narrow layout, 5 bytes and 5.
Node stringNode(const std::string& name, const std::string& text, bool wide)
{
    Node node{name, {}, 0, 1, {}};
    appendText(node.value, text, wide);
    node.valueLength = static_cast<std::uint16_t>(wide ? text.size() + 1 : node.value.size());
    return node;
}

struct BlockShape {
    bool wide = true;
    std::string tableKey = "040904b0";
    std::uint32_t translation = 0x04B00409; // language 0x0409, code page 0x04B0
    bool stringInfo = true;
    bool varInfoFirst = false;
    // Each 32-bit word holds two 16-bit version parts, high half first, so these give 1.2.3.4.
    std::uint32_t productMs = 0x00010002;
    std::uint32_t productLs = 0x00030004;
};

Bytes makeBlock(const BlockShape& shape)
{
    // A 52-byte fixed-info value; only the signature word and the two product version words at
    // offsets 16 and 20 are filled in.
    Node root{"VS_VERSION_INFO", Bytes(52, 0), 52, 0, {}};
    writeLe32(root.value, 0, 0xFEEF04BD);
    writeLe32(root.value, 16, shape.productMs);
    writeLe32(root.value, 20, shape.productLs);

    Node table{shape.tableKey, {}, 0, 1, {}};
    table.children = {stringNode("CompanyName", "Quor", shape.wide),
                      stringNode("ProductName", "Quor Product", shape.wide)};
    const Node strings{"StringFileInfo", {}, 0, 1, {table}};
    Node translation{"Translation", Bytes(4, 0), 4, 0, {}};
    writeLe32(translation.value, 0, shape.translation);
    const Node vars{"VarFileInfo", {}, 0, 1, {translation}};

    // StringFileInfo goes before VarFileInfo unless varInfoFirst is set, and is left out when
    // stringInfo is false.
    if (shape.stringInfo && !shape.varInfoFirst)
        root.children.push_back(strings);
    root.children.push_back(vars);
    if (shape.stringInfo && shape.varInfoFirst)
        root.children.push_back(strings);
    return encode(root, shape.wide);
}

std::string productVersion(const VersionInfo& info)
{
    // 30 characters hold the longest product version, 23 characters plus the terminator; a failed
    // call gives an empty string.
    char text[30];
    return info.productVersionText(text, sizeof text) ? text : "";
}

TEST(VersionInfo, ReadsNarrowAndWideBlocks)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        BlockShape shape;
        shape.wide = wide;
        VersionInfo info;
        ASSERT_TRUE(info.openVersionBlock(makeBlock(shape)));
        EXPECT_EQ(info.wideLayout(), wide);
        EXPECT_EQ(productVersion(info), "1.2.3.4");
        EXPECT_EQ(info.fallbackKey(), "040904b0");
        EXPECT_EQ(info.versionString(kProductNameIndex, 0), "Quor Product");
        // Index 1 finds CompanyName; index 12 finds nothing, and neither does kProductNameIndex
        // with a second argument of 1.
        EXPECT_EQ(info.versionString(1, 0), "Quor");
        EXPECT_EQ(info.versionString(0, 0), std::nullopt); // no Comments
        EXPECT_EQ(info.versionString(kProductNameIndex, 1), std::nullopt);
        EXPECT_EQ(info.versionString(12, 0), std::nullopt);
    }
}

TEST(VersionInfo, StringTableFoundThroughTranslationOrFallbackKey)
{
    struct Case {
        const char* name;
        BlockShape shape;
        std::string fallbackKey;
        std::optional<std::string> product;
    };
    auto shape = [](auto change) {
        BlockShape s;
        change(s);
        return s;
    };
    // A translation that names a table the block does not have leaves the product name reachable
    // only through the fallback key, the first table's key as stored. When VarFileInfo comes
    // first, there is no fallback and the lookup fails. A long key gives an eight-character
    // fallback that no table matches exactly.
    const std::vector<Case> cases = {
        {"translation names another table", shape([](BlockShape& s) { s.translation = 0x04E40409; }), "040904b0",
         "Quor Product"},
        {"narrow, upper-case table key", shape([](BlockShape& s) {
             s.wide = false;
             s.translation = 0x04E40409;
             s.tableKey = "040904B0";
         }),
         "040904B0", "Quor Product"},
        {"long table key cut to eight", shape([](BlockShape& s) { s.tableKey = "040904b0xyz"; }), "040904b0",
         std::nullopt},
        {"string info not first: no fallback", shape([](BlockShape& s) {
             s.translation = 0x04E40409;
             s.varInfoFirst = true;
         }),
         "", std::nullopt},
        {"no string info", shape([](BlockShape& s) { s.stringInfo = false; }), "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionInfo info;
        ASSERT_TRUE(info.openVersionBlock(makeBlock(c.shape)));
        EXPECT_EQ(info.fallbackKey(), c.fallbackKey);
        EXPECT_EQ(info.versionString(kProductNameIndex, 0), c.product);
        EXPECT_EQ(productVersion(info), "1.2.3.4");
    }
}

TEST(VersionInfo, ProductVersionTextNeedsNineteenCharacters)
{
    BlockShape shape;
    // All four parts are 65535, which makes the longest text, 23 characters.
    shape.productMs = 0xFFFFFFFF;
    shape.productLs = 0xFFFFFFFF;
    VersionInfo info;
    ASSERT_TRUE(info.openVersionBlock(makeBlock(shape)));

    char text[32];
    std::memset(text, '#', sizeof text);
    // A capacity of 18 fails, while 19 succeeds with the text cut to 18 characters plus a
    // terminator; a null buffer fails whatever the capacity.
    EXPECT_FALSE(info.productVersionText(text, 18));
    EXPECT_FALSE(info.productVersionText(nullptr, 30));
    ASSERT_TRUE(info.productVersionText(text, 19));
    EXPECT_STREQ(text, "65535.65535.65535.");
    EXPECT_EQ(text[19], '#') << "wrote past the capacity";
    EXPECT_EQ(productVersion(info), "65535.65535.65535.65535");

    // A VersionInfo that was never opened has no version and no strings.
    VersionInfo empty;
    EXPECT_FALSE(empty.productVersionText(text, sizeof text));
    EXPECT_EQ(empty.versionString(kProductNameIndex, 0), std::nullopt);
}

TEST(VersionInfo, DamagedBlocksAreReadWithoutStraying)
{
    for (const bool wide : {false, true}) {
        BlockShape shape;
        shape.wide = wide;
        const Bytes whole = makeBlock(shape);
        // Every cut of the block, and the whole block with each length word blown up.
        std::vector<Bytes> damaged;
        // Every proper prefix of the block, from empty up to one byte short.
        for (std::size_t size = 0; size < whole.size(); ++size)
            damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // Each 16-bit word in turn is set to 0xFFFF, which reaches every node's length and value
        // length words along with the other bytes.
        for (std::size_t offset = 0; offset + 1 < whole.size(); offset += 2) {
            Bytes copy = whole;
            writeLe16(copy, offset, 0xFFFF);
            damaged.push_back(copy);
        }
        // The results are not checked; for each damaged block the calls only have to return.
        for (const Bytes& block : damaged) {
            VersionInfo info;
            info.openVersionBlock(block);
            (void)productVersion(info);
            (void)info.versionString(kProductNameIndex, 0);
            (void)info.versionString(1, 0);
        }
    }
    VersionInfo info;
    // An empty block is refused outright.
    EXPECT_FALSE(info.openVersionBlock({}));
}

// A minimal ELF64 little-endian file with the given sections (plus the null one and the name
// table), for the section reader.
struct ElfSection {
    std::string name;
    Bytes data;
    std::uint32_t type = 1; // program bits
};

Bytes makeElf(const std::vector<ElfSection>& sections)
{
    // A 64-byte file header, then the section data, then the name table, padded, then the section
    // headers.
    Bytes file(64, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());

    // The name table starts with one NUL, so offset 0 is the empty name of the null section.
    Bytes names(1, 0);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> placed; // name offset, data offset
    for (const ElfSection& section : sections) {
        // Data follows the previous bytes with no alignment; placed keeps each section's name and
        // data offsets for its header.
        placed.emplace_back(static_cast<std::uint32_t>(names.size()), file.size());
        names.insert(names.end(), section.name.begin(), section.name.end());
        names.push_back(0);
        file.insert(file.end(), section.data.begin(), section.data.end());
    }
    const std::uint32_t namesName = static_cast<std::uint32_t>(names.size());
    const std::string shstrtab = ".shstrtab";
    names.insert(names.end(), shstrtab.begin(), shstrtab.end());
    names.push_back(0);
    const std::uint64_t namesOffset = file.size();
    file.insert(file.end(), names.begin(), names.end());
    // Aligns the section header table to 4 bytes.
    pad4(file);

    const std::uint64_t tableOffset = file.size();
    file.resize(file.size() + 64); // null section
    // Fills only the name, type, offset and size words of a 64-byte section header, writing the
    // low 32 bits of the 64-bit offset and size.
    const auto addHeader = [&](std::uint32_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size) {
        Bytes header(64, 0);
        writeLe32(header, 0x00, name);
        writeLe32(header, 0x04, type);
        writeLe32(header, 0x18, static_cast<std::uint32_t>(offset));
        writeLe32(header, 0x20, static_cast<std::uint32_t>(size));
        file.insert(file.end(), header.begin(), header.end());
    };
    for (std::size_t i = 0; i < sections.size(); ++i)
        addHeader(placed[i].first, sections[i].type, placed[i].second, sections[i].data.size());
    // The name table's own header comes last, with type 3, the ELF string table type.
    addHeader(namesName, 3, namesOffset, names.size());

    // Header words: the section table offset, a header size of 64, a header count that includes
    // the null and name table headers, and the name table's index, which is the last one.
    writeLe32(file, 0x28, static_cast<std::uint32_t>(tableOffset));
    writeLe16(file, 0x3A, 64);
    writeLe16(file, 0x3C, static_cast<std::uint16_t>(sections.size() + 2));
    writeLe16(file, 0x3E, static_cast<std::uint16_t>(sections.size() + 1));
    return file;
}

TEST(VersionInfo, ProgramFilesWithAndWithoutAVersionSection)
{
    BlockShape narrow;
    narrow.wide = false;
    const Bytes block = makeBlock(narrow);
    const Bytes good = makeElf({{".text", Bytes(16, 0x90)}, {"quor_version", block}});
    // Copies the good file and applies one change, so each damaged case differs from it in one
    // place.
    const auto patched = [&](std::function<void(Bytes&)> change) {
        Bytes file = good;
        change(file);
        return file;
    };
    const std::size_t tableOffset = readLe32(good, 0x28);
    // The headers run null, .text, quor_version, so the version section's header starts two
    // headers past the table offset.
    const std::size_t versionHeader = tableOffset + 2 * 64;

    struct Case {
        const char* name;
        Bytes file;
        bool versioned;
    };
    // "quor_versio" shows the name must match in full. An index of 9 points past the four headers.
    // A 1 at offset 0x24 of the version header sets the upper half of its 64-bit size, pushing the
    // size beyond 4 GiB. Cutting 70 bytes removes the name table header and the end of the version
    // header.
    const std::vector<Case> cases = {
        {"version section", good, true},
        {"other sections only", makeElf({{".text", Bytes(16, 0x90)}, {"quor_versio", block}}), false},
        {"section without file bytes", makeElf({{"quor_version", block, 8}}), false},
        {"empty section", makeElf({{"quor_version", {}}}), false},
        {"not an ELF file", Bytes{'[', 'D', ']', '\n'}, false},
        {"empty file", {}, false},
        {"32-bit class", patched([](Bytes& f) { f[4] = 1; }), false},
        {"section table past the end", patched([](Bytes& f) { writeLe32(f, 0x28, 0x7FFFFFF0); }), false},
        {"name table index out of range", patched([](Bytes& f) { writeLe16(f, 0x3E, 9); }), false},
        {"section data past the end", patched([&](Bytes& f) { writeLe32(f, versionHeader + 0x18, 0xFFFFFF00); }),
         false},
        {"section name past its table", patched([&](Bytes& f) { writeLe32(f, versionHeader, 0x10000); }), false},
        {"oversized section", patched([&](Bytes& f) { writeLe32(f, versionHeader + 0x24, 1); }), false},
        {"cut inside the section table", Bytes(good.begin(), good.end() - 70), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.write("quor-tool", c.file).string();
        VersionInfo info;
        EXPECT_EQ(info.openVersionInfo(file), c.versioned);
        // programTitleParts falls back to the file's name and x.x.x.x whenever no version block is
        // read.
        const ProgramTitle title = programTitleParts(file);
        EXPECT_EQ(title.name, c.versioned ? "Quor Product" : "quor-tool");
        EXPECT_EQ(title.version, c.versioned ? "1.2.3.4" : "x.x.x.x");
    }
    // The same fallback applies to a path that does not exist.
    const ProgramTitle missing = programTitleParts("/no/such/dir/tool");
    EXPECT_EQ(missing.name, "tool");
    EXPECT_EQ(missing.version, "x.x.x.x");
}

TEST(VersionInfo, RunningProgramCarriesTheBuildVersion)
{
    VersionInfo info;
    ASSERT_TRUE(info.openVersionInfo(programFilePath()));
    EXPECT_TRUE(info.wideLayout());
    EXPECT_EQ(info.fallbackKey(), "040904b0");
    EXPECT_EQ(info.versionString(kProductNameIndex, 0), "QuorDownloader");
    EXPECT_EQ(info.versionString(10, 0), "1.0.0.0");
    EXPECT_EQ(productVersion(info), "1.0.0.0");

    const ProgramTitle title = programTitleParts();
    EXPECT_EQ(title.name, "QuorDownloader");
    EXPECT_EQ(title.version, "1.0.0.0");
}

// The running program finds its block through the linker's bounds of the section: exactly the
// section's bytes as they stand in its file, no more (no padding) and no less.
TEST(VersionInfo, TheRunningProgramsOwnBlockIsTheSectionInItsFile)
{
    // Reads the section from the program file on disk, capped at kMaxVersionBlockSize bytes, to
    // compare with what ownVersionBlock returns.
    const auto inFile = readElfSection(programFilePath(), kVersionSectionName, kMaxVersionBlockSize);
    ASSERT_TRUE(inFile);
    EXPECT_EQ(ownVersionBlock(), *inFile);
}

} // namespace
} // namespace quor::test
