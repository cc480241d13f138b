/*
 * Plays a usbmon capture back as a bus. recordedCalls turns the captured events into the handset's
 * sequence of control, bulk OUT and bulk IN calls. ReplayBus hands out channels that check each
 * call the tool makes against the next recorded call and answer with what the handset answered
 * then. All channels of one bus share a single State under one mutex: the play position, the
 * offset into a partly taken write, and the first difference found. After a difference every
 * further call fails, and the bus lists nothing and opens as Gone.
 */
#include "link/ReplayBus.h"

#include "link/CaptureFile.h"
#include "link/HandsetUsb.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace quor {

namespace {

// How many bytes a description shows before it is cut short with " ...".
constexpr std::size_t kShownBytes = 16;

// One URB: its submission and, when recorded, its completion.
struct Transfer {
    const UsbmonEvent* submit = nullptr;
    const UsbmonEvent* complete = nullptr;
    // The 1-based index of the submission in the event list, reported as the capture frame of a
    // difference.
    std::size_t frame = 0;
};

// Matches a control submission by its first two setup bytes, request type and request. A
// submission without setup data never matches.
bool isRequest(const Transfer& transfer, std::uint8_t requestType, std::uint8_t request)
{
    const auto& setup = transfer.submit->setup;
    return transfer.submit->transferType == kUsbmonControl && setup && (*setup)[0] == requestType &&
           (*setup)[1] == request;
}

// The transfers of one device in the order they were submitted. The device is the one that
// got the first 10-byte control block; the others' traffic is not the handset's.
std::vector<Transfer> handsetTransfers(const std::vector<UsbmonEvent>& events)
{
    std::vector<Transfer> transfers;
    std::map<std::uint64_t, std::size_t> open; // URB id -> index of its transfer
    for (std::size_t i = 0; i < events.size(); ++i) {
        const UsbmonEvent& event = events[i];
        if (event.type == kUsbmonSubmit) {
            open[event.id] = transfers.size();
            transfers.push_back({&event, nullptr, i + 1});
        } else if (const auto it = open.find(event.id); it != open.end()) {
            transfers[it->second].complete = &event; // 'C', or 'E' for a submission that failed
            open.erase(it);
        }
    }
    const auto first = std::find_if(transfers.begin(), transfers.end(), [](const Transfer& transfer) {
        return isRequest(transfer, kBlockRequestType, kBlockRequest);
    });
    // With no block request in the capture nothing identifies the handset, so the transfers of
    // every device are kept.
    if (first == transfers.end())
        return transfers;
    const std::uint16_t bus = first->submit->bus;
    const std::uint8_t device = first->submit->device;
    // Keeps only the bus and device address of the first block request, dropping other devices'
    // traffic.
    std::erase_if(transfers, [&](const Transfer& transfer) {
        return transfer.submit->bus != bus || transfer.submit->device != device;
    });
    return transfers;
}

// Only a completion event with status 0 counts as success; an error event or a missing completion
// does not.
bool succeeded(const Transfer& transfer)
{
    return transfer.complete && transfer.complete->type == kUsbmonComplete && transfer.complete->status == 0;
}

// Example: 20 bytes show as their first 16 in lowercase hex, separated by spaces, followed by "
// ...".
std::string hexBytes(std::span<const std::uint8_t> bytes, std::size_t limit = kShownBytes)
{
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < std::min(bytes.size(), limit); ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02x" : "%02x", bytes[i]);
        text += digits;
    }
    if (bytes.size() > limit)
        text += " ...";
    return text;
}

std::string describeControl(std::span<const std::uint8_t> block)
{
    return "control request " + hexBytes(block);
}

std::string describeWrite(std::span<const std::uint8_t> bytes)
{
    return "bulk OUT of " + std::to_string(bytes.size()) + " bytes: " + hexBytes(bytes);
}

std::string describeRead(std::size_t size)
{
    return "bulk IN of up to " + std::to_string(size) + " bytes";
}

std::string describe(const RecordedCall& call)
{
    switch (call.kind) {
    case RecordedCall::Kind::Control:
        return describeControl(call.bytes);
    case RecordedCall::Kind::Write:
        // Uses the recorded length rather than the kept bytes, since the capture may keep fewer
        // bytes than were offered.
        return "bulk OUT of " + std::to_string(call.length) + " bytes: " + hexBytes(call.bytes);
    case RecordedCall::Kind::Read:
        return describeRead(call.length);
    }
    return {};
}

} // namespace

// A block request and the status request right after it become one Control call. Bulk submissions
// become Read or Write calls by their direction. Any other transfer is dropped.
std::vector<RecordedCall> recordedCalls(const std::vector<UsbmonEvent>& events)
{
    const std::vector<Transfer> transfers = handsetTransfers(events);
    std::vector<RecordedCall> calls;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        const Transfer& transfer = transfers[i];
        const UsbmonEvent& submit = *transfer.submit;
        RecordedCall call;
        call.frame = transfer.frame;
        call.answered = transfer.complete != nullptr;
        call.ok = succeeded(transfer);
        if (isRequest(transfer, kBlockRequestType, kBlockRequest)) {
            call.kind = RecordedCall::Kind::Control;
            call.bytes = submit.data;
            if (call.ok) {
                // The status byte comes with the control IN that follows; a recording that
                // ends before it never saw the answer.
                const bool answerFollows =
                    i + 1 < transfers.size() && isRequest(transfers[i + 1], kStatusRequestType, kStatusRequest);
                if (!answerFollows) {
                    call.answered = false;
                } else {
                    // The pre-increment consumes the status transfer, so the loop does not also
                    // see it as a call of its own.
                    const Transfer& answer = transfers[++i];
                    call.answered = answer.complete != nullptr;
                    call.ok = succeeded(answer);
                    // A completed answer without data leaves status empty, and the channel then
                    // returns ok without setting the caller's status byte.
                    if (call.ok && answer.complete->length >= 1 && !answer.complete->data.empty())
                        call.status = answer.complete->data[0];
                }
            }
        } else if (submit.transferType == kUsbmonBulk && submit.isIn()) {
            call.kind = RecordedCall::Kind::Read;
            call.length = submit.length;
            if (transfer.complete)
                call.bytes = transfer.complete->data;
        } else if (submit.transferType == kUsbmonBulk) {
            call.kind = RecordedCall::Kind::Write;
            call.bytes = submit.data;
            call.length = submit.length;
            // done is how many bytes the handset took, never more than were offered. An
            // uncompleted write took none.
            call.done = transfer.complete ? std::min<std::size_t>(transfer.complete->length, submit.length) : 0;
        } else {
            continue; // not a transfer of the handset protocol
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// Example: call 7 at frame 42 reads "call 7 (capture frame 42): expected …, got …". Frame 0 leaves
// the parenthesis out.
std::string ReplayDifference::text() const
{
    std::string where = "call " + std::to_string(call);
    if (frame != 0)
        where += " (capture frame " + std::to_string(frame) + ")";
    return where + ": expected " + expected + ", got " + received;
}

struct ReplayBus::State {
    explicit State(std::vector<RecordedCall> recorded) : calls(std::move(recorded)) {}

    std::mutex mutex;
    std::condition_variable closed; // a channel was closed: stalled calls look again
    std::vector<RecordedCall> calls;
    std::size_t next = 0;        // the call to play next
    std::size_t writeOffset = 0; // bytes of calls[next] (a write) already taken
    // Set once, by differs; it is never cleared.
    std::optional<ReplayDifference> difference;

    // Notes the first difference; from then on the handset is gone.
    void differs(std::string expected, std::string received)
    {
        if (difference)
            return;
        ReplayDifference found;
        // The call number is 1-based. A difference past the end of the recording has frame 0,
        // which text() leaves out.
        found.call = next + 1;
        found.frame = next < calls.size() ? calls[next].frame : 0;
        found.expected = std::move(expected);
        found.received = std::move(received);
        difference = std::move(found);
    }

    // The call to play for one of this kind; none (and the difference noted) when the
    // recording has something else there.
    const RecordedCall* expect(RecordedCall::Kind kind, const std::string& received)
    {
        if (difference)
            return nullptr;
        if (next >= calls.size()) {
            differs("the end of the recording", received);
            return nullptr;
        }
        const RecordedCall& call = calls[next];
        // While a recorded write is partly taken, only a write may continue it. Any other call
        // differs, and the expected side names the rest of that write.
        if (call.kind != kind || (writeOffset > 0 && kind != RecordedCall::Kind::Write)) {
            std::string expected = describe(call);
            if (writeOffset > 0)
                expected = "the rest of " + expected + " from byte " + std::to_string(writeOffset);
            differs(expected, received);
            return nullptr;
        }
        return &call;
    }

    // A call the handset never answered holds the caller until its channel is closed.
    void stall(std::unique_lock<std::mutex>& lock, const bool& channelClosed)
    {
        // Waits on the bus-wide condition, so every close wakes all stalled calls and each one
        // checks its own channel's flag. The position is not advanced.
        closed.wait(lock, [&] { return channelClosed; });
    }
};

namespace {

enum class Role { Control, ReadPipe, WritePipe };

class ReplayChannel : public UsbChannel {
public:
    ReplayChannel(std::shared_ptr<ReplayBus::State> state, Role role) : state_(std::move(state)), role_(role) {}

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        std::unique_lock lock(state_->mutex);
        // A channel serves only its own role. A call on the wrong pipe, or after close, fails
        // without touching the recording.
        if (closed_ || role_ != Role::Control)
            return false;
        const std::string received = describeControl(request);
        const RecordedCall* call = state_->expect(RecordedCall::Kind::Control, received);
        if (!call)
            return false;
        // All 10 request bytes must equal the recorded block, so a recorded block of another
        // length also differs.
        if (!std::equal(request.begin(), request.end(), call->bytes.begin(), call->bytes.end())) {
            state_->differs(describe(*call), received);
            return false;
        }
        if (!call->answered) {
            state_->stall(lock, closed_);
            return false;
        }
        ++state_->next;
        // A failed call, or one without a recorded status, leaves the caller's status untouched.
        if (call->ok && call->status)
            status = *call->status;
        return call->ok;
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        written = 0;
        std::unique_lock lock(state_->mutex);
        if (closed_ || role_ != Role::WritePipe)
            return false;
        // One tool write can span several recorded writes, and one recorded write several tool
        // writes, because writeOffset carries the part already matched. Example: against recorded
        // writes of 32 and 100 bytes, a 132-byte tool write takes 32, advances, then takes 100. A
        // 50-byte tool write against a 100-byte recording returns with offset 50.
        while (written < bytes.size()) {
            const auto rest = bytes.subspan(written);
            const RecordedCall* call = state_->expect(RecordedCall::Kind::Write, describeWrite(bytes));
            if (!call)
                return false;
            if (!call->answered) {
                state_->stall(lock, closed_);
                return false;
            }
            std::size_t& offset = state_->writeOffset;
            // Only what is left of the bytes the handset took is compared, from the current offset
            // to done.
            const std::size_t take = std::min(rest.size(), call->done - offset);
            for (std::size_t i = 0; i < take; ++i) {
                // Bytes the capture did not keep (beyond its snapshot length) match anything.
                if (offset + i < call->bytes.size() && call->bytes[offset + i] != rest[i]) {
                    char expected[8], got[8];
                    std::snprintf(expected, sizeof expected, "%02x", call->bytes[offset + i]);
                    std::snprintf(got, sizeof got, "%02x", rest[i]);
                    state_->differs(describe(*call) + " with " + expected + " at byte " + std::to_string(offset + i),
                                    describeWrite(bytes) + " with " + got + " there");
                    return false;
                }
            }
            written += take;
            offset += take;
            if (offset < call->done)
                return true; // the tool's write ended inside the recorded one
            // The recorded write is used up: what the handset did at its end happens now.
            offset = 0;
            ++state_->next;
            // A recorded write that failed fails this call, though the bytes it took are already
            // counted in written.
            if (!call->ok)
                return false;
            // A short or zero-byte recorded write ends the tool's write here, with written below
            // its size.
            if (call->done < call->length || call->done == 0)
                return true; // it took fewer bytes than offered
        }
        return true;
    }

    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        got = 0;
        std::unique_lock lock(state_->mutex);
        if (closed_ || role_ != Role::ReadPipe)
            return false;
        const RecordedCall* call = state_->expect(RecordedCall::Kind::Read, describeRead(buffer.size()));
        if (!call)
            return false;
        if (!call->answered) {
            state_->stall(lock, closed_);
            return false;
        }
        ++state_->next;
        if (!call->ok)
            return false;
        // The tool gets whatever the capture kept for that read, cut to its buffer.
        got = std::min(call->bytes.size(), buffer.size());
        std::copy_n(call->bytes.begin(), got, buffer.begin());
        return true;
    }

    // The flag is set under the state's mutex and waiters are notified after it is released. Every
    // stalled call on the bus wakes, but only those of this channel return.
    void close() override
    {
        {
            std::lock_guard lock(state_->mutex);
            closed_ = true;
        }
        state_->closed.notify_all();
    }

private:
    std::shared_ptr<ReplayBus::State> state_;
    Role role_;
    bool closed_ = false; // guarded by the state's mutex
};

} // namespace

ReplayBus::ReplayBus(std::vector<RecordedCall> calls) : state_(std::make_shared<State>(std::move(calls))) {}

ReplayBus::~ReplayBus() = default;

// Returns null, with problem as readCaptureFile left it, when the capture cannot be read. A
// capture without handset calls still gives a bus, whose first call meets the end of the
// recording.
std::shared_ptr<ReplayBus> ReplayBus::fromFile(const std::string& path, std::string& problem)
{
    std::vector<UsbmonEvent> events;
    if (!readCaptureFile(path, events, problem))
        return nullptr;
    return std::make_shared<ReplayBus>(recordedCalls(events));
}

// After a difference the handset counts as unplugged, so nothing is listed.
std::vector<std::string> ReplayBus::listInterfaces()
{
    std::lock_guard lock(state_->mutex);
    if (state_->difference)
        return {};
    return {std::string(kReplayInterfacePath)};
}

std::shared_ptr<UsbChannel> ReplayBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult ReplayBus::tryOpen(const std::string& path)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->difference)
            return {nullptr, {OpenFailureKind::Gone, "the replay left the recording"}};
    }
    // The control channel is the bare interface path, and each pipe is that path plus the
    // separator and the pipe name. Each open makes a new channel with its own closed flag on the
    // shared state.
    const std::string interface(kReplayInterfacePath);
    if (path == interface)
        return {std::make_shared<ReplayChannel>(state_, Role::Control), {}};
    if (path == interface + kPipeSeparator + std::string(kReadPipeName))
        return {std::make_shared<ReplayChannel>(state_, Role::ReadPipe), {}};
    if (path == interface + kPipeSeparator + std::string(kWritePipeName))
        return {std::make_shared<ReplayChannel>(state_, Role::WritePipe), {}};
    return {nullptr, {OpenFailureKind::Other, "not a path of this bus"}};
}

std::optional<ReplayDifference> ReplayBus::difference() const
{
    std::lock_guard lock(state_->mutex);
    return state_->difference;
}

std::size_t ReplayBus::remainingCalls() const
{
    std::lock_guard lock(state_->mutex);
    // This cannot underflow: next grows only after expect has found a call, so it never exceeds
    // the number of calls.
    return state_->calls.size() - state_->next;
}

std::size_t ReplayBus::totalCalls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->calls.size();
}

} // namespace quor
