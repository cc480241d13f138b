/*
 * Wraps channels so that each control, write and read is a transfer counted in a shared State, and
 * runs a thread that closes every channel once a transfer has waited past the timeout with none
 * completing. Transfers and the thread meet only in State, under its mutex: starts and ends move
 * inFlight and lastActivity and notify the thread, which sleeps until a deadline or a change.
 * After a trip, new transfers fail at once and ending ones wait until every close is done. The
 * thread runs from construction until it trips or stop() is called.
 */
#include "link/InactivityWatch.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace quor {

using Clock = std::chrono::steady_clock;

struct InactivityWatch::State {
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    Clock::time_point lastActivity = Clock::now(); // the first wait's start, or the last completion
    bool tripped = false;
    bool closed = false; // every channel closed after tripping
    bool stopping = false;
    // Weak, so a channel the caller has dropped is not kept alive by the watch.
    std::vector<std::weak_ptr<UsbChannel>> channels; // closed when it trips

    // False once the watch has given the handset up: the transfer fails without trying.
    bool transferStarts()
    {
        std::lock_guard lock(mutex);
        if (tripped)
            return false;
        // Only the first transfer in flight restarts the clock; one starting beside a waiting
        // transfer does not push back that transfer's deadline.
        if (inFlight++ == 0)
            lastActivity = Clock::now();
        changed.notify_all();
        return true;
    }

    // A transfer the watch broke returns only once all the channels are closed, so that the
    // caller's next transfer cannot still reach the handset on another one.
    void transferEnds()
    {
        std::unique_lock lock(mutex);
        --inFlight;
        lastActivity = Clock::now();
        changed.notify_all();
        // Without a trip the wait returns at once; after one it lasts until run() sets closed.
        changed.wait(lock, [this] { return !tripped || closed; });
    }
};

namespace {

class WatchedChannel : public UsbChannel {
public:
    WatchedChannel(std::shared_ptr<UsbChannel> inner, std::shared_ptr<InactivityWatch::State> state)
        : inner_(std::move(inner)), state_(std::move(state))
    {
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        // The guard's destructor ends the transfer after the inner call returns, so the watch
        // counts exactly the time spent inside it.
        const Transfer transfer(*state_);
        // Once the watch has tripped, started is false and the inner channel is never called.
        return transfer.started && inner_->control(request, status);
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        // Zeroed first so that a refused transfer reports nothing written.
        written = 0;
        const Transfer transfer(*state_);
        return transfer.started && inner_->write(bytes, written);
    }

    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        got = 0;
        const Transfer transfer(*state_);
        return transfer.started && inner_->read(buffer, got);
    }

    // Not a transfer: it goes straight through, so it can break a transfer waiting on the inner
    // channel.
    void close() override { inner_->close(); }

private:
    struct Transfer {
        explicit Transfer(InactivityWatch::State& state) : state_(state), started(state.transferStarts()) {}
        ~Transfer()
        {
            if (started)
                state_.transferEnds();
        }
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;
        InactivityWatch::State& state_;
        const bool started;
    };

    std::shared_ptr<UsbChannel> inner_;
    std::shared_ptr<InactivityWatch::State> state_;
};

} // namespace

// thread_ is declared last, so timeout_ and state_ are built before run() reads them.
InactivityWatch::InactivityWatch(std::chrono::milliseconds timeout)
    : timeout_(timeout), state_(std::make_shared<State>()), thread_([this] { run(); })
{
}

InactivityWatch::~InactivityWatch()
{
    stop();
}

void InactivityWatch::stop()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    // Serialises the join; a later caller finds the thread no longer joinable and returns.
    std::lock_guard joining(stopMutex_);
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<UsbChannel> InactivityWatch::watch(std::shared_ptr<UsbChannel> channel)
{
    if (!channel)
        return nullptr;
    {
        std::lock_guard lock(state_->mutex);
        state_->channels.push_back(channel);
    }
    // The wrapper shares State, so it keeps working after the watch is gone; with stopping set no
    // trip can happen.
    return std::make_shared<WatchedChannel>(std::move(channel), state_);
}

bool InactivityWatch::tripped() const
{
    std::lock_guard lock(state_->mutex);
    return state_->tripped;
}

void InactivityWatch::run()
{
    std::unique_lock lock(state_->mutex);
    while (!state_->stopping && !state_->tripped) {
        // With nothing in flight no deadline runs: the thread sleeps until a transfer starts or
        // stop() wakes it.
        if (state_->inFlight == 0) {
            state_->changed.wait(lock);
            continue;
        }
        // Example: timeout 5000 ms, one transfer starting at 0 gives deadline 5000; if another
        // completes at 3000 while it waits, lastActivity becomes 3000 and the deadline 8000.
        const Clock::time_point deadline = state_->lastActivity + timeout_;
        if (Clock::now() < deadline) {
            // Wakes at the deadline or on any change, then recomputes from the top of the loop.
            state_->changed.wait_until(lock, deadline);
            continue;
        }
        state_->tripped = true;
        // Strong copies keep each channel alive while it is closed outside the lock.
        std::vector<std::shared_ptr<UsbChannel>> closing;
        for (const auto& weak : state_->channels)
            if (auto channel = weak.lock())
                closing.push_back(std::move(channel));
        // Closing wakes the waiting transfer, whose end takes the lock.
        lock.unlock();
        for (const auto& channel : closing)
            channel->close();
        lock.lock();
        // Set only after every close has returned, releasing the transfers held in transferEnds.
        state_->closed = true;
        state_->changed.notify_all();
        // The thread ends after one trip; tripped stays set, so every later transfer fails without
        // trying.
        return;
    }
}

} // namespace quor
