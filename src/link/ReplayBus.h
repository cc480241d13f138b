#pragma once
// A handset played back from a usbmon capture (CaptureBus, or the same transfers recorded
// otherwise): it answers the tool's transfers with the answers in the recording, and notes the
// first transfer that differs from it. A session recorded on a real handset thus becomes a
// test, and an edited recording a handset that answers one command differently.
//
// The recording is read as the calls a UsbChannel gets (see CaptureBus.h): a control call is
// a control OUT of 10 bytes (0x41, request 1) followed by a control IN of the status byte
// (0xC1, request 2); bulk OUT and bulk IN transfers are writes and reads. Other events (other
// devices' traffic, descriptor requests) are passed over.
//
// What counts as the same:
//   - a control call: the same 10 bytes;
//   - writes: the same byte stream, however the tool splits it into transfers (the handset
//     cannot tell either), up to where a recorded write stopped short or failed;
//   - a read: any buffer size; it gets the recorded bytes (cut to the buffer).
// A recorded failure fails the call again. A call that the recording shows submitted but
// never completed (the handset stopped answering) blocks until its channel is closed.
// After the first difference every call fails, as if the handset had been unplugged.

#include "link/HandsetUsb.h"
#include "link/UsbBus.h"
#include "link/UsbmonEvent.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

inline constexpr auto kReplayInterfacePathText = interfacePathText("replay:", "capture");
inline constexpr std::string_view kReplayInterfacePath = kReplayInterfacePathText.view();

// One call of the recording, as a channel gets it.
struct RecordedCall {
    enum class Kind { Control, Write, Read } kind = Kind::Control;
    std::size_t frame = 0; // the capture's packet number (from 1) of its first event
    bool answered = true;  // a completion was recorded
    bool ok = true;
    // Control: the 10-byte block and the status byte answered (none when no byte came).
    // Write: the bytes as captured, `length` of them sent and `done` taken by the handset.
    // Read: `length` asked for, the bytes received.
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint8_t> status;
    std::size_t length = 0;
    std::size_t done = 0;
};

// The calls an event sequence records, in the order they were made.
std::vector<RecordedCall> recordedCalls(const std::vector<UsbmonEvent>& events);

// Where a replay first left the recording.
struct ReplayDifference {
    std::size_t call = 0;  // 1 for the recording's first call; one past the last when it ran out
    std::size_t frame = 0; // the capture's packet number of that call, 0 when it ran out
    std::string expected;  // what the recording has there
    std::string received;  // what the tool did instead
    // "call 57 (capture frame 113): expected ..., got ..."
    std::string text() const;
};

class ReplayBus : public UsbBus {
public:
    explicit ReplayBus(std::vector<RecordedCall> calls);
    ~ReplayBus() override;
    // The recording of a capture file; none with `problem` set when it cannot be read.
    static std::shared_ptr<ReplayBus> fromFile(const std::string& path, std::string& problem);

    // One handset, kReplayInterfacePath, until the first difference.
    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;

    std::optional<ReplayDifference> difference() const;
    // Calls of the recording not played yet.
    std::size_t remainingCalls() const;
    std::size_t totalCalls() const;

    struct State; // shared with the channels

private:
    std::shared_ptr<State> state_;
};

} // namespace quor
