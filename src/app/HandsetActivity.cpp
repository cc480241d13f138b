/*
 * Wraps another bus to record which handset a job opened, which ones it found busy, and how long
 * the handset has owed an answer. Every channel it returns is wrapped, so each control, write and
 * read counts as a transfer in flight in one State. The bus and all its channels share that State
 * by pointer, so a channel that outlives the bus still updates valid state. snapshot reads the
 * State under its mutex.
 */
#include "app/HandsetActivity.h"

#include "link/HandsetUsb.h"

#include <algorithm>

namespace quor {

struct HandsetActivity::State {
    mutable std::mutex mutex;
    // setClock replaces this clock, so elapsed times can be driven without waiting.
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    std::string handset;
    std::vector<std::string> passedOver;
    int waiting = 0; // transfers in flight
    // Since when the handset owes an answer: the start of the first waiting transfer, moved on
    // by every transfer that completes while others still wait.
    std::chrono::steady_clock::time_point quietSince;

    std::chrono::steady_clock::time_point now() const { return clock(); }

    void begin()
    {
        std::lock_guard lock(mutex);
        // Only the first of several overlapping transfers starts the quiet period.
        if (waiting++ == 0)
            quietSince = now();
    }

    void end()
    {
        std::lock_guard lock(mutex);
        // The count is clamped at zero, so an extra end() cannot make it negative.
        waiting = std::max(0, waiting - 1);
        // Suppose A starts at 0, B at 1, and A ends at 5: quietSince becomes 5, and a snapshot at
        // 7 with B still waiting reports 2.
        quietSince = now();
    }
};

namespace {

// Every call is a transfer the handset may leave unanswered.
class WatchedChannel : public UsbChannel {
public:
    WatchedChannel(std::shared_ptr<UsbChannel> inner, std::shared_ptr<HandsetActivity::State> state)
        : inner_(std::move(inner)), state_(std::move(state))
    {
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        return transfer([&] { return inner_->control(request, status); });
    }
    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        return transfer([&] { return inner_->write(bytes, written); });
    }
    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        return transfer([&] { return inner_->read(buffer, got); });
    }
    void close() override { inner_->close(); }

private:
    template <typename Call> bool transfer(Call call)
    {
        state_->begin();
        // The destructor calls end() even when the call throws, so the waiting count cannot stay
        // raised.
        struct Ended {
            HandsetActivity::State& state;
            ~Ended() { state.end(); }
        } ended{*state_};
        return call();
    }

    std::shared_ptr<UsbChannel> inner_;
    std::shared_ptr<HandsetActivity::State> state_;
};

bool isPipePath(const std::string& path)
{
    return path.find(kPipeSeparator) != std::string::npos;
}

} // namespace

HandsetActivity::HandsetActivity(std::shared_ptr<UsbBus> inner)
    : inner_(std::move(inner)), state_(std::make_shared<State>())
{
}

void HandsetActivity::reset()
{
    std::lock_guard lock(state_->mutex);
    state_->handset.clear();
    state_->passedOver.clear();
}

HandsetActivity::Snapshot HandsetActivity::snapshot() const
{
    std::lock_guard lock(state_->mutex);
    Snapshot snapshot{state_->handset, state_->passedOver, std::nullopt};
    // With no transfer in flight, unanswered stays empty.
    if (state_->waiting > 0)
        snapshot.unanswered = state_->now() - state_->quietSince;
    return snapshot;
}

void HandsetActivity::setClock(Clock clock)
{
    std::lock_guard lock(state_->mutex);
    state_->clock = std::move(clock);
}

std::vector<std::string> HandsetActivity::listInterfaces()
{
    return inner_->listInterfaces();
}

std::shared_ptr<UsbChannel> HandsetActivity::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult HandsetActivity::tryOpen(const std::string& path)
{
    OpenResult result = inner_->tryOpen(path);
    // Only interface opens are recorded; pipe opens are left out.
    if (!isPipePath(path)) {
        std::lock_guard lock(state_->mutex);
        if (result.channel)
            state_->handset = path;
        else if (result.failure.kind == OpenFailureKind::Busy)
            state_->passedOver.push_back(path);
    }
    // A failed open stays null, because watched() wraps only real channels.
    result.channel = watched(std::move(result.channel));
    return result;
}

OpenFailure HandsetActivity::checkAccess(const std::string& interfacePath)
{
    return inner_->checkAccess(interfacePath);
}

std::shared_ptr<UsbChannel> HandsetActivity::watched(std::shared_ptr<UsbChannel> channel)
{
    if (!channel)
        return nullptr;
    return std::make_shared<WatchedChannel>(std::move(channel), state_);
}

} // namespace quor
