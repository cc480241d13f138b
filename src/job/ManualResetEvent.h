#pragma once
// A manual-reset event: stays signalled until reset, wakes every waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quor {

class ManualResetEvent {
public:
    void set()
    {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_all();
    }
    void reset()
    {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    bool isSet() const
    {
        std::lock_guard lock(mutex_);
        return signalled_;
    }
    void wait() const
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
    }
    // True when the event was (or became) signalled within the timeout.
    bool waitFor(std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [this] { return signalled_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool signalled_ = false;
};

} // namespace quor
