#pragma once
// Which plug-in of the handset is current, and what ends it: an unplug (the tool closing the
// link), a new plug-in, the handset dropping off (a disconnect fault) or the program's end. A
// call that waits (for its link time, or stalled for good) waits on the session and returns as
// soon as it ends. Every member but stillLive() is called with the handset's lock held; the
// waits take that lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quor {

class HandsetSession {
public:
    using Id = std::uint64_t; // 0 is never a session
    using Clock = std::chrono::steady_clock;

    // A fresh session; the current one must have been ended first.
    Id begin();
    // Ends the current session: waiting calls return.
    void end();
    // Ends every session for good: the handset is no longer present.
    void shutDown();
    // The handset left the bus (a disconnect fault) or came back (a new fault plan).
    void dropOff() { droppedOff_ = true; }
    void bringBack() { droppedOff_ = false; }

    bool open() const { return open_; }
    bool present() const { return !droppedOff_ && !shutDown_; }
    bool isCurrent(Id id) const { return open_ && id == current_; }
    bool live(Id id) const { return isCurrent(id) && present(); }
    // Whether `id` is still live, read without the lock (by a wait that spins).
    bool stillLive(Id id) const { return liveId_.load(std::memory_order_relaxed) == id; }

    // Waits until the session is no longer live.
    void waitForEnd(std::unique_lock<std::mutex>& lock, Id id);
    // Waits until the session is no longer live or `until` has come, whichever is first.
    void waitForEnd(std::unique_lock<std::mutex>& lock, Id id, Clock::time_point until);

private:
    std::condition_variable released_; // notified when a session ends
    Id current_ = 0;
    Id last_ = 0;
    std::atomic<Id> liveId_{0}; // current_ while live(current_)
    bool open_ = false;
    bool droppedOff_ = false;
    bool shutDown_ = false;
};

} // namespace quor
