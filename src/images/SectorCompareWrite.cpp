#include "images/SectorCompareWrite.h"

#include "images/PacketPlan.h"
#include "images/ReadAheadSource.h"
#include "images/StepSupport.h"
#include "link/Protocol.h"
#include "link/TargetLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace quor {

bool MemorySource::take(std::span<std::uint8_t> into)
{
    if (into.size() > rest_.size())
        return false;
    std::copy_n(rest_.begin(), into.size(), into.begin());
    rest_ = rest_.subspan(into.size());
    return true;
}

bool FileSource::take(std::span<std::uint8_t> into)
{
    file_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    return static_cast<std::size_t>(file_.gcount()) == into.size();
}

namespace {

enum class ReadBack { Complete, Retry, Failed };

bool selectSector(TargetLink& link, std::uint32_t address)
{
    return link.sendCommand(CMD_SECTOR_SELECT, address) == STATUS_OK;
}

// Appends one piece of the sector. The handset's length is checked against the response's
// payload area and the sector size it announced. An empty piece adds nothing and is no fault;
// only a sector that ends empty is (it would never move the walk on).
bool appendPiece(const TargetLink& link, std::vector<std::uint8_t>& sector, std::size_t capacity)
{
    const std::uint32_t length = link.payloadLength();
    if (length > kMaxPayload || length > capacity - sector.size())
        return false;
    const auto piece = link.boundedPayload();
    sector.insert(sector.end(), piece.begin(), piece.end());
    return true;
}

ReadBack readBackSector(TargetLink& link, std::vector<std::uint8_t>& sector, std::size_t capacity)
{
    sector.clear();
    for (;;) {
        const std::uint8_t status = link.sendCommand(CMD_SECTOR_READ);
        if (status == STATUS_LINK_FAILED)
            return ReadBack::Failed;
        // Every answer but 1 comes with a response, an empty one for a status without a piece.
        const bool responseRead = link.readResponse();
        if (status != STATUS_OK && status != STATUS_MORE_PIECES)
            return ReadBack::Retry;
        // A piece that never arrived leaves a hole in the sector: it is read again from its
        // start, and counts as a failed try.
        if (!responseRead)
            return ReadBack::Retry;
        if (!appendPiece(link, sector, capacity))
            return ReadBack::Failed;
        if (status == STATUS_OK)
            return sector.empty() ? ReadBack::Failed : ReadBack::Complete;
    }
}

bool dataPacketFailed(std::uint8_t status)
{
    // 1 means the packet never reached the handset: counting it as written would report a
    // sector that was never programmed as done.
    return status == STATUS_FLASH_DATA_FAILED_A || status == STATUS_FLASH_DATA_FAILED_B || status == STATUS_LINK_FAILED;
}

bool writeSector(TargetLink& link, std::span<const std::uint8_t> sector, std::vector<std::uint8_t>& packet)
{
    for (const Piece& piece : splitIntoPieces(sector.size(), kMaxPayload)) {
        packet.resize(kFrameSize + piece.size);
        TargetLink::writeDataHeader(packet, static_cast<std::uint32_t>(piece.size), CMD_FLASH_DATA);
        std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(piece.offset), piece.size,
                    packet.begin() + static_cast<std::ptrdiff_t>(kFrameSize));
        if (dataPacketFailed(link.sendPacket(packet)))
            return false;
    }
    return true;
}

// What to do with a sector whose read-back differs from the padded source; false stops the
// walk as a failure.
using DifferingSector = std::function<bool(std::uint32_t address, std::span<const std::uint8_t> wanted)>;
// Whether the read-back of the sector at `address` differs from what is wanted there.
using SectorDiffers = std::function<bool(std::uint32_t address, std::span<const std::uint8_t> readBack,
                                         std::span<const std::uint8_t> wanted)>;

bool differsAnywhere(std::uint32_t, std::span<const std::uint8_t> readBack, std::span<const std::uint8_t> wanted)
{
    return !std::equal(readBack.begin(), readBack.end(), wanted.begin(), wanted.end());
}

// Whether the source's next bytes should be made while the next sector is read back. A sector's
// inflate takes about a quarter of a millisecond here: at full speed its read-back takes over
// 150, where a second thread would save nothing and add two wake-ups per sector; at high speed
// about 8, where the inflate is 3 % of the sector's time. So it is read ahead when the source's
// work is at least a hundredth of the read-back's, as the first sector measures them.
bool readAheadPays(std::chrono::steady_clock::duration readBack, std::chrono::steady_clock::duration take)
{
    return take * 100 >= readBack;
}

// The loop both the write and the verify run: select, read back, compare, hand on what differs.
SectorWrite compareSectors(JobRun& job, SectorSource& firstSource, std::uint32_t startAddress, std::uint64_t length,
                           std::uint64_t total, const DifferingSector& onDiffering,
                           const SectorDiffers& differs = differsAnywhere)
{
    using Clock = std::chrono::steady_clock;
    TargetLink& link = job.link();
    // The source as the first sector finds it, then read ahead when that pays.
    SectorSource* source = &firstSource;
    std::optional<ReadAheadSource> ahead;
    std::uint32_t address = startAddress;
    std::uint64_t remaining = length;
    std::uint64_t consumed = 0;
    // Reused from sector to sector: one sector (read back and compared) is held at a time, and
    // the source gives its bytes sector by sector, so no image is ever held whole.
    std::vector<std::uint8_t> sector;
    std::vector<std::uint8_t> compare;

    if (!fitsFlash(job.flashWriteBound(), startAddress, length))
        return SectorWrite::Failed;
    int failedTries = 0;
    while (remaining > 0) {
        throwIfAborted(job);
        const auto readBackStart = Clock::now();
        const std::size_t capacity = job.flash().flashMaxSectorSize.load();
        const ReadBack readBack =
            selectSector(link, address) ? readBackSector(link, sector, capacity) : ReadBack::Retry;
        if (readBack == ReadBack::Failed)
            return SectorWrite::Failed;
        if (readBack == ReadBack::Retry) {
            if (++failedTries >= kSectorTries)
                return SectorWrite::Failed;
            continue;
        }
        failedTries = 0;
        job.record().countSectorRead();

        const std::uint32_t sectorAddress = address;
        address += static_cast<std::uint32_t>(sector.size());
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(sector.size(), remaining));
        compare.assign(sector.size(), 0xFF);
        const auto takeStart = Clock::now();
        if (!source->take(std::span(compare).first(chunk)))
            return SectorWrite::SourceFailed;
        remaining -= chunk;
        if (!ahead && remaining > 0 && consumed == 0 &&
            readAheadPays(takeStart - readBackStart, Clock::now() - takeStart)) {
            ahead.emplace(firstSource, remaining);
            source = &*ahead;
        }
        if (differs(sectorAddress, sector, compare) && !onDiffering(sectorAddress, compare))
            return SectorWrite::Failed;
        consumed += chunk;
        postPercent(job, consumed, total);
    }
    return SectorWrite::Written;
}

} // namespace

SectorWrite sectorCompareWrite(JobRun& job, SectorSource& source, std::uint32_t startAddress, std::uint64_t length,
                               std::uint64_t total)
{
    std::vector<std::uint8_t> packet;
    TargetLink& link = job.link();
    const std::uint64_t end = std::uint64_t{startAddress} + length;
    return compareSectors(job, source, startAddress, length, total,
                          [&](std::uint32_t address, std::span<const std::uint8_t> wanted) {
                              if (!writeSector(link, wanted, packet))
                                  return false;
                              job.record().countSectorProgrammed();
                              // The file's own bytes in it; the 0xFF padding after its end is not.
                              job.record().countBytesSent(std::min<std::uint64_t>(wanted.size(), end - address));
                              return true;
                          });
}

namespace {

// Compares only the bytes of the sector that no range covers.
class UncoveredBytes {
public:
    explicit UncoveredBytes(const std::vector<AddressRange>& covered) : covered_(covered) {}

    bool differ(std::uint32_t address, std::span<const std::uint8_t> readBack,
                std::span<const std::uint8_t> wanted) const
    {
        const std::uint64_t end = std::uint64_t{address} + readBack.size();
        for (std::uint64_t at = address; at < end;) {
            const std::uint64_t next = nextCoveredFrom(at, end);
            const auto from = static_cast<std::size_t>(at - address);
            const auto to = static_cast<std::size_t>(next - address);
            if (!std::equal(readBack.begin() + static_cast<std::ptrdiff_t>(from),
                            readBack.begin() + static_cast<std::ptrdiff_t>(to),
                            wanted.begin() + static_cast<std::ptrdiff_t>(from)))
                return true;
            at = coveredRunEnd(covered_, next, end);
        }
        return false;
    }

private:
    // The first covered address at or after `at`, or `end`.
    std::uint64_t nextCoveredFrom(std::uint64_t at, std::uint64_t end) const
    {
        std::uint64_t next = end;
        for (const AddressRange& range : covered_)
            if (range.to > range.from && range.to > at && range.from < next)
                next = std::max(range.from, at);
        return next;
    }
    const std::vector<AddressRange>& covered_;
};

} // namespace

std::uint64_t coveredRunEnd(const std::vector<AddressRange>& ranges, std::uint64_t at, std::uint64_t end)
{
    for (bool grew = true; grew && at < end;) {
        grew = false;
        for (const AddressRange& range : ranges)
            if (range.from <= at && range.to > at) {
                at = range.to;
                grew = true;
            }
    }
    return std::min(at, end);
}

SectorComparison sectorCompareVerify(JobRun& job, SectorSource& source, std::uint32_t startAddress,
                                     std::uint64_t length, std::uint64_t total,
                                     const std::vector<AddressRange>& overwritten)
{
    SectorComparison comparison;
    const UncoveredBytes uncovered(overwritten);
    comparison.complete =
        compareSectors(
            job, source, startAddress, length, total,
            [&](std::uint32_t address, std::span<const std::uint8_t>) {
                comparison.differingSectors.push_back(address);
                return true;
            },
            [&](std::uint32_t address, std::span<const std::uint8_t> readBack, std::span<const std::uint8_t> wanted) {
                return uncovered.differ(address, readBack, wanted);
            }) == SectorWrite::Written;
    return comparison;
}

} // namespace quor
