/*
 * Finds one section of a 64-bit little-endian ELF file by name and returns its bytes.
 * readElfSection reads the file header, then the whole section header table, then the section name
 * table, and matches each header's name against the one asked for. FileReader does every read and
 * refuses any range that does not lie wholly inside the file, so a truncated or inconsistent file
 * yields none rather than bytes from outside it.
 */
#include "settings/ElfSection.h"

#include "base/ByteOrder.h"

#include <fstream>
#include <span>

namespace quor {

namespace {

// ELF64 header and section header fields used here.
constexpr std::size_t kElfHeaderSize = 64;
constexpr std::size_t kShOffOffset = 0x28;     // u64
constexpr std::size_t kShEntSizeOffset = 0x3A; // u16
constexpr std::size_t kShNumOffset = 0x3C;     // u16
constexpr std::size_t kShStrNdxOffset = 0x3E;  // u16
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::size_t kShNameOffset = 0x00;   // u32, into the section name table
constexpr std::size_t kShTypeOffset = 0x04;   // u32
constexpr std::size_t kShOffsetOffset = 0x18; // u64
constexpr std::size_t kShSizeOffset = 0x20;   // u64
constexpr std::uint32_t kShtNoBits = 8;
constexpr std::uint8_t kElfClass64 = 2;
constexpr std::uint8_t kElfDataLittle = 1;

class FileReader {
public:
    // The size is taken once, by seeking to the end; a failed tellg leaves it 0, so every later
    // read is refused.
    explicit FileReader(const std::string& path) : in_(path, std::ios::binary)
    {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const auto end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }

    std::uint64_t size() const { return size_; }

    // Bytes [offset, offset + length) of the file, none when they are not all in it.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length)
    {
        // Written as length > size_ - offset rather than offset + length > size_ so that large
        // values cannot wrap: with size 100, offset 90 and length 20, the 20 exceeds the 10 bytes
        // left and nothing is read.
        if (!in_ || offset > size_ || length > size_ - offset)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        if (in_.gcount() != static_cast<std::streamsize>(length)) {
            // A short read sets the stream's fail bits; clearing them lets later reads on this
            // reader seek and work again.
            in_.clear();
            return std::nullopt;
        }
        return bytes;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

bool isElf64LittleEndian(std::span<const std::uint8_t> header)
{
    return header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' && header[4] == kElfClass64 &&
           header[5] == kElfDataLittle;
}

// The NUL-terminated name at offset in the name table; none when it runs off the table.
std::optional<std::string_view> nameAt(std::span<const std::uint8_t> table, std::uint32_t offset)
{
    if (offset >= table.size())
        return std::nullopt;
    const auto* begin = reinterpret_cast<const char*>(table.data()) + offset;
    const std::string_view rest(begin, table.size() - offset);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos)
        return std::nullopt;
    return rest.substr(0, end);
}

} // namespace

std::optional<std::vector<std::uint8_t>> readElfSection(const std::string& path, std::string_view name,
                                                        std::size_t maxSize)
{
    FileReader file(path);
    const auto header = file.read(0, kElfHeaderSize);
    if (!header || !isElf64LittleEndian(*header))
        return std::nullopt;

    const std::uint64_t tableOffset = readLe64(*header, kShOffOffset);
    const std::uint16_t entrySize = readLe16(*header, kShEntSizeOffset);
    const std::uint16_t count = readLe16(*header, kShNumOffset);
    const std::uint16_t namesIndex = readLe16(*header, kShStrNdxOffset);
    // An entry shorter than 64 bytes could not hold the fields read below; longer entries are
    // allowed, and entry() strides by the declared size. The namesIndex check keeps
    // entry(namesIndex) inside the table.
    if (entrySize < kSectionHeaderSize || count == 0 || namesIndex >= count)
        return std::nullopt;
    // At most 65535 entries of 65535 bytes each, so the product cannot overflow 64 bits.
    const auto table = file.read(tableOffset, std::uint64_t{entrySize} * count);
    if (!table)
        return std::nullopt;

    const auto entry = [&](std::size_t index) {
        return std::span<const std::uint8_t>(*table).subspan(index * entrySize, entrySize);
    };
    const auto namesEntry = entry(namesIndex);
    // A name table of type NOBITS has no bytes in the file to read names from.
    if (readLe32(namesEntry, kShTypeOffset) == kShtNoBits)
        return std::nullopt;
    const auto names = file.read(readLe64(namesEntry, kShOffsetOffset), readLe64(namesEntry, kShSizeOffset));
    if (!names)
        return std::nullopt;

    // Only the first section with the name is considered: if it is empty, NOBITS or larger than
    // maxSize the result is none, even when a later section of the same name would qualify.
    for (std::size_t i = 0; i < count; ++i) {
        const auto section = entry(i);
        const auto sectionName = nameAt(*names, readLe32(section, kShNameOffset));
        if (!sectionName || *sectionName != name)
            continue;
        const std::uint64_t size = readLe64(section, kShSizeOffset);
        // For example, with maxSize 4096 a 5000-byte section gives none rather than being cut to
        // 4096 bytes.
        if (readLe32(section, kShTypeOffset) == kShtNoBits || size == 0 || size > maxSize)
            return std::nullopt;
        return file.read(readLe64(section, kShOffsetOffset), size);
    }
    return std::nullopt;
}

} // namespace quor
