/*
 * Answers the fault plan's questions for the simulated handset. The not-ready and resend plans are
 * counts that are used up one per question until they reach zero. The other single-shot faults
 * fire on exactly the N-th event they count, and an N of 0 means never. Per-code status faults
 * keep one counter for each plan entry, and the disconnect limit is measured against a running
 * byte total that the caller adds to.
 */
#include "sim/HandsetFaults.h"

#include <algorithm>

namespace quor {

FaultState::FaultState(HandsetFaults plan) : plan_(std::move(plan)), commandSeen_(plan_.commandStatus.size(), 0) {}

bool FaultState::nth(std::uint32_t n, std::uint64_t& seen)
{
    ++seen;
    // The counter grows on every call, so a plan of 3 fires on the third call only and never
    // again; a plan of 0 never fires because of the n != 0 test.
    return n != 0 && seen == n;
}

bool FaultState::notReadyNow()
{
    if (plan_.notReady == 0)
        return false;
    --plan_.notReady;
    return true;
}

bool FaultState::resendNow()
{
    if (plan_.resend == 0)
        return false;
    --plan_.resend;
    return true;
}

bool FaultState::stallTransferNow()
{
    return nth(plan_.stallTransfer, transfersForStall_);
}

bool FaultState::stallCommandNow()
{
    return nth(plan_.stallCommand, commands_);
}

std::optional<std::uint8_t> FaultState::injectedStatus(std::uint8_t code)
{
    std::optional<std::uint8_t> status;
    for (std::size_t i = 0; i < plan_.commandStatus.size(); ++i) {
        const CommandFault& fault = plan_.commandStatus[i];
        if (fault.code != code)
            continue;
        // Every entry that matches the code counts this command, even after an earlier entry has
        // already supplied the status, and the first entry that fires wins. Example: skip 2, count
        // 1 leaves the first two commands alone and fires only on the third.
        const std::uint64_t seen = ++commandSeen_[i];
        const bool fires = seen > fault.skip && (fault.count == 0 || seen - fault.skip <= fault.count);
        if (fires && !status)
            status = fault.status;
    }
    return status;
}

bool FaultState::shortFlashReadNow()
{
    return nth(plan_.shortFlashRead, flashReads_);
}

SectorReadFault FaultState::sectorReadNow()
{
    // Both counters advance on every sector read so that each plan's N stays tied to the real read
    // count. When both fire on the same read, Empty wins.
    const bool empty = nth(plan_.zeroSectorRead, sectorReadsEmpty_);
    const bool oversized = nth(plan_.oversizedSectorRead, sectorReadsOversized_);
    if (empty)
        return SectorReadFault::Empty;
    return oversized ? SectorReadFault::Oversized : SectorReadFault::None;
}

bool FaultState::oversizedResponseNow()
{
    return nth(plan_.oversizedResponseLength, responses_);
}

std::uint64_t FaultState::bytesBeforeDisconnect(std::uint64_t offered) const
{
    if (plan_.disconnectAfterBytes == 0)
        return offered;
    // Once the total reaches or passes the limit, nothing is left to send, and this guards the
    // unsigned subtraction in that case.
    const std::uint64_t left = plan_.disconnectAfterBytes > bytesOut_ ? plan_.disconnectAfterBytes - bytesOut_ : 0;
    return std::min(offered, left);
}

bool FaultState::disconnectReached() const
{
    return plan_.disconnectAfterBytes != 0 && bytesOut_ >= plan_.disconnectAfterBytes;
}

} // namespace quor
