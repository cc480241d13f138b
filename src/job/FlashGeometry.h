#pragma once
// The flash's sectors as this job's handset describes them (its regions, from address 0 on),
// kept by the job itself: the application-wide values hold only three numbers, and a key one
// handset leaves out must not come from another.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quor {

struct DescribedRegion {
    std::uint32_t sectorCount = 0;
    std::uint32_t sectorSize = 0;
};

class FlashGeometry {
public:
    FlashGeometry() = default;
    explicit FlashGeometry(std::vector<DescribedRegion> regions) : regions_(std::move(regions)) {}

    // The bytes the regions describe; 0 when they describe none.
    std::uint64_t describedBytes() const;
    // The end of the sector that holds `address`, when the regions reach that far.
    std::optional<std::uint64_t> sectorEnd(std::uint64_t address) const;

private:
    std::vector<DescribedRegion> regions_;
};

// What a write must fit into: the flash size when the handset gives one, else what its regions
// describe, else nothing but the 32-bit addresses (a handset that says nothing of its size
// refuses what it cannot hold itself).
std::uint64_t flashWriteBound(std::uint32_t flashRomSize, const FlashGeometry& geometry);

} // namespace quor
