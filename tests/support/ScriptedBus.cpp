/*
 * Implements the scripted bus as one State object shared by the bus and every channel it opens.
 * The test's setters fill queues, counters and flags under the state's mutex. Each channel call
 * takes the next scripted answer from them and records what the host sent. tryOpen matches a path
 * against the listed interfaces and fixes each channel's role, and a channel serves only calls of
 * that role. One condition variable links stalls, closes and waitForStalledCall, so a call blocked
 * in a stall wakes when its channel closes or the stall is switched off.
 */
#include "support/ScriptedBus.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace quor::test {

// Every field is guarded by mutex. Channels hold a shared_ptr to this object, so it outlives the
// bus while any channel still exists.
struct ScriptedBus::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed; // closes, stall switches, calls entering a stall

    std::vector<std::string> interfaces{std::string(kScriptedHandsetPath)};
    // failingOpens matches exact open paths. access is keyed by interface path and only
    // checkAccess reads it; tryOpen does not.
    std::map<std::string, OpenFailure> failingOpens;
    std::map<std::string, OpenFailure> access;
    std::vector<std::string> openCalls;
    // Rises in tryOpen and falls once per channel, in close or otherwise in the channel's
    // destructor.
    std::size_t liveChannels = 0;

    std::deque<ControlAnswer> controlQueue;
    int failingControls = 0;
    ControlAnswer defaultAnswer;
    ControlHandler handler;
    std::vector<ControlCall> controls;
    // controlCount and readCount are kept apart from the captures, so clearCaptures leaves them
    // and control indexes keep rising after controls is emptied.
    std::size_t controlCount = 0;

    std::deque<std::optional<std::vector<std::uint8_t>>> reads; // nullopt = a failing read
    std::size_t readCount = 0;

    int failingWrites = 0;
    // A writeLimit of 0 means no cut. failingWrites and failingControls count down, and a value of
    // zero or less fails nothing.
    std::size_t writeLimit = 0;
    std::vector<std::vector<std::uint8_t>> writes;

    bool stallReads = false;
    bool stallWrites = false;
    bool stallControls = false;
    // The number of calls waiting inside passStall right now.
    int stalledCalls = 0;
};

namespace {

enum class Role { Control, ReadPipe, WritePipe };

// The role is fixed at open and checked first by each call. A write on a read-pipe channel, for
// example, fails without consuming script or being recorded.
class ScriptedChannel : public UsbChannel {
public:
    ScriptedChannel(std::shared_ptr<ScriptedBus::State> state, Role role, std::string interfacePath)
        : state_(std::move(state)), role_(role), interfacePath_(std::move(interfacePath))
    {
    }

    ~ScriptedChannel() override
    {
        std::lock_guard lock(state_->mutex);
        // Skipping the decrement for a closed channel keeps each channel counted out exactly once.
        if (!closed_)
            --state_->liveChannels;
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        std::unique_lock lock(state_->mutex);
        if (role_ != Role::Control || !passStall(lock, state_->stallControls))
            return false;
        // The call is numbered and recorded before its answer is chosen, so scripted failures
        // appear in capturedControls too.
        ControlCall call;
        call.index = state_->controlCount++;
        call.path = interfacePath_;
        call.kind = request[kControlKindOffset];
        call.count = readLe16(request, kControlCountOffset);
        std::copy(request.begin(), request.end(), call.raw.begin());
        state_->controls.push_back(call);

        ControlAnswer answer = state_->defaultAnswer;
        if (state_->failingControls > 0) {
            --state_->failingControls;
            answer = ControlAnswer::failure();
        } else if (!state_->controlQueue.empty()) {
            answer = state_->controlQueue.front();
            state_->controlQueue.pop_front();
        } else if (state_->handler) {
            // The handler is copied so it may replace or clear itself through setControlHandler
            // while it runs. Unlocking lets it call bus members, which take this same mutex.
            ScriptedBus::ControlHandler handler = state_->handler;
            lock.unlock(); // the handler may script the bus
            answer = handler(call);
        }
        if (answer.ok)
            status = answer.status;
        return answer.ok;
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        written = 0;
        std::unique_lock lock(state_->mutex);
        if (role_ != Role::WritePipe || !passStall(lock, state_->stallWrites))
            return false;
        // A failing write is consumed before capture, so it leaves no entry in writes.
        if (state_->failingWrites > 0) {
            --state_->failingWrites;
            return false;
        }
        // With a limit of 512, a 2000-byte write records and reports 512 bytes; the other 1488 are
        // neither taken nor recorded.
        if (state_->writeLimit != 0)
            bytes = bytes.first(std::min(bytes.size(), state_->writeLimit));
        state_->writes.emplace_back(bytes.begin(), bytes.end());
        written = bytes.size();
        return true;
    }

    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        got = 0;
        std::unique_lock lock(state_->mutex);
        if (role_ != Role::ReadPipe || !passStall(lock, state_->stallReads))
            return false;
        // Counted before the queue is checked, so reads that fail on an empty queue or a queued
        // failure count. Calls refused by role or close do not count.
        ++state_->readCount;
        if (state_->reads.empty())
            return false;
        std::optional<std::vector<std::uint8_t>> block = std::move(state_->reads.front());
        state_->reads.pop_front();
        if (!block)
            return false;
        // A longer block is cut and its remainder dropped rather than kept for the next read. A
        // 32800-byte block read into a 512-byte buffer gives got = 512.
        got = std::min(block->size(), buffer.size());
        std::copy_n(block->begin(), got, buffer.begin());
        return true;
    }

    void close() override
    {
        std::lock_guard lock(state_->mutex);
        // A second close does nothing, so the live count drops only once.
        if (closed_)
            return;
        closed_ = true;
        --state_->liveChannels;
        // Wakes every stalled call on every channel. Each rechecks its own closed_, and the others
        // go back to waiting.
        state_->changed.notify_all();
    }

private:
    // False when the channel is closed, before or while the call waits in a stall.
    bool passStall(std::unique_lock<std::mutex>& lock, const bool& stallOn)
    {
        // stallOn refers to the flag in State, so the wait predicate sees it switched off.
        // Notifying after raising stalledCalls wakes waitForStalledCall.
        if (stallOn && !closed_) {
            ++state_->stalledCalls;
            state_->changed.notify_all();
            state_->changed.wait(lock, [&] { return closed_ || !stallOn; });
            --state_->stalledCalls;
        }
        // A call woken by close returns false here. So does one whose channel was already closed
        // while no stall was on.
        return !closed_;
    }

    std::shared_ptr<ScriptedBus::State> state_;
    Role role_;
    std::string interfacePath_;
    bool closed_ = false; // guarded by state_->mutex
};

} // namespace

ScriptedBus::ScriptedBus() : state_(std::make_shared<State>()) {}

ScriptedBus::~ScriptedBus() = default;

void ScriptedBus::setInterfaces(std::vector<std::string> paths)
{
    std::lock_guard lock(state_->mutex);
    // Channels already open keep working; they are not checked against the new list.
    state_->interfaces = std::move(paths);
}

void ScriptedBus::addInterface(std::string path)
{
    std::lock_guard lock(state_->mutex);
    state_->interfaces.push_back(std::move(path));
}

void ScriptedBus::failOpen(std::string path, OpenFailure why)
{
    std::lock_guard lock(state_->mutex);
    // A repeated call for the same path replaces the reason.
    state_->failingOpens[std::move(path)] = std::move(why);
}

void ScriptedBus::setAccess(std::string interfacePath, OpenFailure access)
{
    std::lock_guard lock(state_->mutex);
    state_->access[std::move(interfacePath)] = std::move(access);
}

std::vector<std::string> ScriptedBus::openCalls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->openCalls;
}

std::size_t ScriptedBus::openChannelCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->liveChannels;
}

void ScriptedBus::queueControlStatus(std::uint8_t status)
{
    queueControlAnswer(ControlAnswer{true, status});
}

void ScriptedBus::queueControlStatuses(std::initializer_list<std::uint8_t> statuses)
{
    // Each status takes the lock separately, so another thread's answers may interleave, but these
    // keep their order.
    for (std::uint8_t status : statuses)
        queueControlStatus(status);
}

void ScriptedBus::queueControlAnswer(ControlAnswer answer)
{
    std::lock_guard lock(state_->mutex);
    state_->controlQueue.push_back(answer);
}

void ScriptedBus::queueControlFailure()
{
    queueControlAnswer(ControlAnswer::failure());
}

void ScriptedBus::failNextControls(int count)
{
    std::lock_guard lock(state_->mutex);
    // Replaces any remaining count rather than adding to it.
    state_->failingControls = count;
}

void ScriptedBus::setDefaultControlStatus(std::uint8_t status)
{
    setDefaultControlAnswer(ControlAnswer{true, status});
}

void ScriptedBus::setDefaultControlAnswer(ControlAnswer answer)
{
    std::lock_guard lock(state_->mutex);
    state_->defaultAnswer = answer;
}

void ScriptedBus::setControlHandler(ControlHandler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

std::vector<ControlCall> ScriptedBus::capturedControls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->controls;
}

void ScriptedBus::queueBulkReadResponse(std::vector<std::uint8_t> block)
{
    std::lock_guard lock(state_->mutex);
    state_->reads.emplace_back(std::move(block));
}

void ScriptedBus::queueBulkReadFailure()
{
    std::lock_guard lock(state_->mutex);
    state_->reads.emplace_back(std::nullopt);
}

std::size_t ScriptedBus::pendingBulkReads() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reads.size();
}

std::size_t ScriptedBus::bulkReadCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->readCount;
}

std::vector<std::uint8_t> ScriptedBus::responseBlock(std::span<const std::uint8_t> payload)
{
    // The length word is the payload's full size even when a payload beyond kMaxPayload is copied
    // only up to kMaxPayload.
    return responseBlock(payload, static_cast<std::uint32_t>(payload.size()));
}

std::vector<std::uint8_t> ScriptedBus::responseBlock(std::span<const std::uint8_t> payload, std::uint32_t lengthWord)
{
    // Any byte not written below stays zero.
    std::vector<std::uint8_t> block(kResponseSize, 0);
    writeLe32(block, kResponseLengthOffset, lengthWord);
    std::copy_n(payload.begin(), std::min(payload.size(), kMaxPayload), block.begin() + kResponseHeaderSize);
    return block;
}

std::vector<std::uint8_t> ScriptedBus::textResponse(std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The zero byte counts in the length word: "abc" gives a length word of 4.
    bytes.push_back(0);
    return responseBlock(bytes);
}

std::vector<std::uint8_t> ScriptedBus::areaInfoResponse(std::uint32_t start, std::uint32_t size)
{
    // The payload is empty, so the length word is 0 and the two area words sit among zero bytes.
    std::vector<std::uint8_t> block = responseBlock({});
    writeLe32(block, kResponseAreaStartOffset, start);
    writeLe32(block, kResponseAreaSizeOffset, size);
    return block;
}

void ScriptedBus::failNextBulkWrites(int count)
{
    std::lock_guard lock(state_->mutex);
    state_->failingWrites = count;
}

void ScriptedBus::limitBulkWriteSize(std::size_t maxBytes)
{
    std::lock_guard lock(state_->mutex);
    state_->writeLimit = maxBytes;
}

std::vector<std::vector<std::uint8_t>> ScriptedBus::capturedBulkWrites() const
{
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

std::vector<std::uint8_t> ScriptedBus::writtenBytes() const
{
    std::lock_guard lock(state_->mutex);
    std::vector<std::uint8_t> all;
    // Joined in call order: writes of 3 and 5 bytes give 8 bytes.
    for (const auto& piece : state_->writes)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

void ScriptedBus::stallReads(bool on)
{
    std::lock_guard lock(state_->mutex);
    state_->stallReads = on;
    state_->changed.notify_all();
}

void ScriptedBus::stallWrites(bool on)
{
    std::lock_guard lock(state_->mutex);
    state_->stallWrites = on;
    state_->changed.notify_all();
}

void ScriptedBus::stallControls(bool on)
{
    std::lock_guard lock(state_->mutex);
    state_->stallControls = on;
    state_->changed.notify_all();
}

bool ScriptedBus::waitForStalledCall(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    // Returns true at once if a call is already stalled. Otherwise the predicate is rechecked on
    // each notify from passStall, close or a stall switch.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->stalledCalls > 0; });
}

void ScriptedBus::clearCaptures()
{
    std::lock_guard lock(state_->mutex);
    state_->controls.clear();
    state_->writes.clear();
    // Queues, counters, stalls and controlCount stay as they are.
    state_->openCalls.clear();
}

std::vector<std::string> ScriptedBus::listInterfaces()
{
    std::lock_guard lock(state_->mutex);
    return state_->interfaces;
}

std::shared_ptr<UsbChannel> ScriptedBus::open(const std::string& path)
{
    // Drops tryOpen's reason; the attempt is still recorded in openCalls.
    return tryOpen(path).channel;
}

OpenFailure ScriptedBus::checkAccess(const std::string& interfacePath)
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->access.find(interfacePath);
    return it == state_->access.end() ? OpenFailure{} : it->second;
}

OpenResult ScriptedBus::tryOpen(const std::string& path)
{
    std::lock_guard lock(state_->mutex);
    // Recorded before anything can fail, so openCalls includes failed attempts.
    state_->openCalls.push_back(path);
    // Checked before the listing, so a listed path can be made to fail, and an unlisted one gets
    // the scripted reason instead of Gone.
    if (const auto it = state_->failingOpens.find(path); it != state_->failingOpens.end())
        return {nullptr, it->second};
    // The first listed interface that matches in any role wins. Its path plus separator plus the
    // read pipe name opens a read pipe bound to that interface.
    for (const std::string& interfacePath : state_->interfaces) {
        std::optional<Role> role;
        if (path == interfacePath)
            role = Role::Control;
        else if (path == interfacePath + kPipeSeparator + std::string(kReadPipeName))
            role = Role::ReadPipe;
        else if (path == interfacePath + kPipeSeparator + std::string(kWritePipeName))
            role = Role::WritePipe;
        if (role) {
            // Counted under the same lock that the channel's close and destructor later take.
            ++state_->liveChannels;
            return {std::make_shared<ScriptedChannel>(state_, *role, interfacePath), {}};
        }
    }
    return {nullptr, {OpenFailureKind::Gone, "not listed"}};
}

} // namespace quor::test
