#include "sim/LinkPacer.h"

#include <algorithm>

namespace quor {

namespace {

// When the link's time for a call starts: when the host issued it, as far as that can be
// believed (not after the call arrived, not more than one latency before it).
LinkPacer::Clock::time_point linkStart(LinkPacer::Clock::time_point arrived,
                                       std::optional<LinkPacer::Clock::time_point> issued, std::uint32_t latencyMicros)
{
    if (!issued)
        return arrived;
    return std::clamp(*issued, arrived - std::chrono::microseconds(latencyMicros), arrived);
}

// What the link takes for one transfer: its latency, then its bytes at the link's rate.
LinkPacer::Clock::duration linkTime(std::uint32_t latencyMicros, std::uint64_t bytes, std::uint64_t bytesPerSecond)
{
    const std::chrono::nanoseconds latency = std::chrono::microseconds(latencyMicros);
    if (bytesPerSecond == 0)
        return latency;
    return latency + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(bytes) * 1e9 /
                                                                        static_cast<double>(bytesPerSecond)));
}

// Spinning politely: the other hardware thread of the core gets the pipeline.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

LinkPacer::Clock::time_point LinkPacer::controlDeadline(Clock::time_point arrived,
                                                        std::optional<Clock::time_point> issued) const
{
    return linkStart(arrived, issued, timing_.controlDelayMicros) + linkTime(timing_.controlDelayMicros, 0, 0);
}

LinkPacer::Clock::time_point
LinkPacer::writeDeadline(Clock::time_point arrived, std::optional<Clock::time_point> issued, std::uint64_t bytes) const
{
    return linkStart(arrived, issued, timing_.transferLatencyMicros) +
           linkTime(timing_.transferLatencyMicros, bytes, timing_.bytesPerSecondOut);
}

LinkPacer::Clock::time_point LinkPacer::readDeadline(Clock::time_point arrived, std::optional<Clock::time_point> issued,
                                                     std::uint64_t bytes) const
{
    return linkStart(arrived, issued, timing_.transferLatencyMicros) +
           linkTime(timing_.transferLatencyMicros, bytes, timing_.bytesPerSecondIn);
}

bool LinkPacer::waitUntil(std::unique_lock<std::mutex>& lock, HandsetSession& session, HandsetSession::Id id,
                          Clock::time_point deadline) const
{
    // A condition variable wakes late, by the timer slack (50 us by default) and the
    // scheduler's delay: over thousands of short transfers that would add up to seconds. It is
    // asked to wake kSpinMargin early, and the rest is spun without the lock.
    if (Clock::now() + kSpinMargin < deadline)
        session.waitForEnd(lock, id, deadline - kSpinMargin);
    if (!session.live(id))
        return false;
    if (Clock::now() < deadline) {
        lock.unlock();
        while (Clock::now() < deadline && session.stillLive(id))
            spinPause();
        lock.lock();
    }
    return session.live(id);
}

} // namespace quor
