#pragma once
// The NOR flash write: every sector is read back from the handset and rewritten only when
// it differs from the source, padded with 0xFF after the source's end.

#include <cstdint>
#include <istream>
#include <span>

namespace quor {

class JobRun;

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

class FileSource final : public SectorSource {
public:
    explicit FileSource(std::istream& file) : file_(file) {}
    bool take(std::span<std::uint8_t> into) override;

private:
    std::istream& file_;
};

// Programs `length` source bytes from `startAddress` on, posting floor(consumed * 100 / total)
// after each sector. False when the handset refuses a sector or the source runs dry; raises
// abort_exception on an abort.
bool sectorCompareWrite(JobRun& job, SectorSource& source, std::uint32_t startAddress, std::uint64_t length,
                        std::uint64_t total);

} // namespace quor
