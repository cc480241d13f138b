#pragma once
// The NOR flash write: every sector is read back from the handset and rewritten only when
// it differs from the source, padded with 0xFF after the source's end. Its read-only twin
// compares the same sectors and writes nothing.

#include <cstdint>
#include <istream>
#include <span>
#include <vector>

namespace quor {

class JobRun;

// A sector whose select or read-back keeps failing is given up after this many tries, as many
// as the link gives a packet: retrying for ever would spin on a handset that dropped off, or
// on an address past the end of the flash, until someone aborts.
inline constexpr int kSectorTries = 5;

// Whether `length` bytes from `startAddress` on lie inside a flash of `flashSize` bytes.
constexpr bool fitsFlash(std::uint64_t flashSize, std::uint32_t startAddress, std::uint64_t length)
{
    return startAddress <= flashSize && length <= flashSize - startAddress;
}

// Where the bytes to program come from, consumed front to back.
class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Fills `into` with the source's next bytes; false when they cannot be had.
    virtual bool take(std::span<std::uint8_t> into) = 0;
};

class MemorySource final : public SectorSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
    bool take(std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> rest_;
};

// A file read from its current position, such as a customization file or an FDI image.
class FileSource final : public SectorSource {
public:
    explicit FileSource(std::istream& file) : file_(file) {}
    bool take(std::span<std::uint8_t> into) override;

private:
    std::istream& file_;
};

enum class SectorWrite {
    Written,
    SourceFailed, // the source could not give its next bytes; the sectors before stand written
    Failed,       // the bytes do not fit the flash, or the handset failed or refused a sector
};

// Programs `length` source bytes from `startAddress` on, posting floor(consumed * 100 / total)
// after each sector. A sector's bytes are taken from the source after its read-back and before
// anything of it is sent. Failed, before the first sector, when the bytes do not fit the flash
// (flashRomSize of the job's flash values); Failed when the handset refuses a sector, fails to
// select or read one back kSectorTries times in a row; SourceFailed when the source cannot
// give a sector's bytes. Raises abort_exception on an abort, also between tries.
SectorWrite sectorCompareWrite(JobRun& job, SectorSource& source, std::uint32_t startAddress, std::uint64_t length,
                               std::uint64_t total);

// What comparing the flash with the bytes that would be written found.
struct SectorComparison {
    // Every sector was read back and compared; false as sectorCompareWrite would fail.
    bool complete = false;
    // The start addresses of the sectors that differ, in address order.
    std::vector<std::uint32_t> differingSectors;
};

// Flash addresses [from, to) that later files of the job write over, in any order.
struct AddressRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// Where the run of covered addresses from `at` on ends, at most at `end`; `at` itself when the
// ranges do not cover it.
std::uint64_t coveredRunEnd(const std::vector<AddressRange>& ranges, std::uint64_t at, std::uint64_t end);

// Walks the same sectors as sectorCompareWrite, with the same padding, retries, progress and
// abort, but only records the sectors it would rewrite. Bytes inside `overwritten` are not
// compared: what stands there is a later file's.
SectorComparison sectorCompareVerify(JobRun& job, SectorSource& source, std::uint32_t startAddress,
                                     std::uint64_t length, std::uint64_t total,
                                     const std::vector<AddressRange>& overwritten = {});

} // namespace quor
