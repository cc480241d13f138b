#pragma once
// The three application-wide flash values: replaced by every flash information text on the
// window thread while the worker waits, read by the worker's later steps.

#include <atomic>
#include <cstdint>

namespace quor {

struct FlashValues {
    std::atomic<std::uint32_t> flashRomSize{0x1000000};
    std::atomic<std::uint32_t> flashMaxSectorSize{0x20000};
    std::atomic<std::uint32_t> flashMaxSectorCount{131};
};

} // namespace quor
