#pragma once
// The time the simulated USB link takes (LinkTiming): when each call is due to return, and the
// wait until then. A call's time runs from when the host issued it, as far as that can be
// believed, else from its arrival; the handset's own work overlaps it.

#include "sim/HandsetConfig.h"
#include "sim/HandsetSession.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quor {

class LinkPacer {
public:
    using Clock = std::chrono::steady_clock;

    // The timing is borrowed and must outlive the pacer.
    explicit LinkPacer(const LinkTiming& timing) : timing_(timing) {}

    // A control request: its delay.
    Clock::time_point controlDeadline(Clock::time_point arrived, std::optional<Clock::time_point> issued) const;
    // One bulk transfer: its latency, then its bytes at the pipe's rate.
    Clock::time_point writeDeadline(Clock::time_point arrived, std::optional<Clock::time_point> issued,
                                    std::uint64_t bytes) const;
    Clock::time_point readDeadline(Clock::time_point arrived, std::optional<Clock::time_point> issued,
                                   std::uint64_t bytes) const;

    // Waits until the deadline; false when the session ended meanwhile (the handset's lock
    // held on entry and on return).
    bool waitUntil(std::unique_lock<std::mutex>& lock, HandsetSession& session, HandsetSession::Id id,
                   Clock::time_point deadline) const;

private:
    // How early a timed wait asks to be woken before its deadline; the rest is spun.
    static constexpr std::chrono::microseconds kSpinMargin{150};

    const LinkTiming& timing_;
};

} // namespace quor
