#pragma once
// The countdowns behind a HandsetFaults plan: each question is asked once per event it
// counts (announcement, transfer, command, response, byte), so the same plan against the
// same exchange always fires at the same place.

#include "sim/HandsetConfig.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quor {

enum class SectorReadFault { None, Empty, Oversized };

class FaultState {
public:
    explicit FaultState(HandsetFaults plan = {});

    bool notReadyNow();      // per kind-0 announcement
    bool resendNow();        // per complete transfer
    bool stallTransferNow(); // per complete transfer
    bool stallCommandNow();  // per decoded command
    // Per decoded command: the status it must answer instead of doing its work.
    std::optional<std::uint8_t> injectedStatus(std::uint8_t code);
    bool shortFlashReadNow();        // per command 10
    SectorReadFault sectorReadNow(); // per command 8
    bool oversizedResponseNow();     // per queued response

    // How many of `offered` OUT bytes still go out before the handset drops off.
    std::uint64_t bytesBeforeDisconnect(std::uint64_t offered) const;
    void countBytesOut(std::uint64_t bytes) { bytesOut_ += bytes; }
    bool disconnectReached() const;

private:
    static bool nth(std::uint32_t n, std::uint64_t& seen);

    HandsetFaults plan_;
    std::vector<std::uint64_t> commandSeen_; // one per plan_.commandStatus entry
    std::uint64_t transfersForStall_ = 0;
    std::uint64_t commands_ = 0;
    std::uint64_t flashReads_ = 0;
    std::uint64_t sectorReadsEmpty_ = 0;
    std::uint64_t sectorReadsOversized_ = 0;
    std::uint64_t responses_ = 0;
    std::uint64_t bytesOut_ = 0;
};

} // namespace quor
