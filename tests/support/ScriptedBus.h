#pragma once
// A scripted handset bus for unit tests: the test states as data what the handset answers
// (status bytes, responses, failures, stalls) and afterwards reads back everything the host
// sent. It speaks no protocol of its own; for a handset that behaves like one, use the
// simulator instead.
//
//   auto bus = std::make_shared<ScriptedBus>();         // one handset listed
//   bus->queueControlStatuses({0xFF, 0, 0});            // not ready, then ready, then done
//   bus->queueBulkReadResponse(ScriptedBus::textResponse("FLASH_MAX_SECTOR_SIZE:0x20000"));
//   TargetLink link(bus);
//   ... run the code under test ...
//   EXPECT_EQ(bus->capturedControls()[0].kind, CONTROL_KIND_SEND);
//   EXPECT_EQ(bus->writtenBytes(), expected);
//
// Paths: the bus lists the interface paths it was given; opening one of them gives its
// control channel, opening it + '\' + "PIPE00" its read pipe and + '\' + "PIPE01" its write
// pipe. Anything else does not open. All handsets share one script.
//
// Every member is thread-safe: the code under test may run on a worker thread while the test
// scripts, inspects, or closes channels from another. Channels stay usable objects after the
// bus is gone (they share its state).

#include "link/HandsetUsb.h"
#include "link/UsbBus.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::test {

// The interface path the bus lists unless told otherwise.
inline constexpr auto kScriptedHandsetPathText = interfacePathText("scripted:", "0");
inline constexpr std::string_view kScriptedHandsetPath = kScriptedHandsetPathText.view();

// One control call as the host made it.
struct ControlCall {
    std::size_t index = 0;   // 0 for the first control call on this bus, then 1, 2, ... (never reset)
    std::string path;        // interface path of the control channel it went to
    std::uint8_t kind = 0;   // byte 2 of the block
    std::uint16_t count = 0; // bytes 6..7 of the block
    std::array<std::uint8_t, kControlRequestSize> raw{}; // the 10 bytes unchanged
};

// What the handset does with one control call: ControlAnswer{true, status} answers the byte;
// ok = false makes the call fail and leaves the host's status byte untouched, as a driver
// that returns no byte would.
struct ControlAnswer {
    bool ok = true;
    std::uint8_t status = STATUS_OK;

    static ControlAnswer failure() { return {false, STATUS_OK}; }
};

class ScriptedBus : public UsbBus {
public:
    // Decides the answer to a control call when no queued answer is left. It runs on the
    // calling thread without the bus lock held, so it may call any member of the bus (for
    // example queue the response to the command that was just written).
    using ControlHandler = std::function<ControlAnswer(const ControlCall&)>;

    ScriptedBus(); // lists kScriptedHandsetPath
    ~ScriptedBus() override;
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;

    // --- Interfaces and opening -------------------------------------------------------------
    // Replaces the listed interface paths; listInterfaces() returns them in this order.
    void setInterfaces(std::vector<std::string> paths);
    void addInterface(std::string path);
    // open(path) returns nullptr for this exact path (an interface or a pipe path), and
    // tryOpen gives this reason. A path that is not listed fails as Gone.
    void failOpen(std::string path, OpenFailure why = {OpenFailureKind::Other, "scripted"});
    // What checkAccess answers for this interface path (None unless set).
    void setAccess(std::string interfacePath, OpenFailure access);
    // Every path passed to open(), in order, whether it opened or not.
    std::vector<std::string> openCalls() const;
    // Channels opened and neither closed nor destroyed yet.
    std::size_t openChannelCount() const;

    // --- Control calls ----------------------------------------------------------------------
    // Answers are taken in this order: pending failures (failNextControls), then the queue,
    // then the handler, then the default answer (status 0 unless changed).
    void queueControlStatus(std::uint8_t status);
    void queueControlStatuses(std::initializer_list<std::uint8_t> statuses);
    void queueControlAnswer(ControlAnswer answer);
    void queueControlFailure();
    void failNextControls(int count);
    void setDefaultControlStatus(std::uint8_t status);
    void setDefaultControlAnswer(ControlAnswer answer);
    void setControlHandler(ControlHandler handler); // an empty handler removes it
    std::vector<ControlCall> capturedControls() const;

    // --- Bulk reads (read pipe) -------------------------------------------------------------
    // Each read takes the next queued block; a block shorter than the host's buffer makes a
    // short read, a longer one is cut to the buffer. With nothing queued a read fails.
    void queueBulkReadResponse(std::vector<std::uint8_t> block);
    void queueBulkReadFailure();
    std::size_t pendingBulkReads() const;
    std::size_t bulkReadCount() const; // reads attempted so far

    // A full 32800-byte response: the payload from offset 32 and the length word at offset 4
    // (the payload's size unless given; a test may make the handset lie).
    static std::vector<std::uint8_t> responseBlock(std::span<const std::uint8_t> payload);
    static std::vector<std::uint8_t> responseBlock(std::span<const std::uint8_t> payload, std::uint32_t lengthWord);
    // A full response whose payload is the text followed by a zero byte.
    static std::vector<std::uint8_t> textResponse(std::string_view text);
    // A full response with the area words of command 11 (start at 12, size at 16).
    static std::vector<std::uint8_t> areaInfoResponse(std::uint32_t start, std::uint32_t size);

    // --- Bulk writes (write pipe) -----------------------------------------------------------
    // The next n write calls fail without taking any byte.
    void failNextBulkWrites(int count);
    // Every later write takes at most this many bytes (0 = no limit): a short write.
    void limitBulkWriteSize(std::size_t maxBytes);
    // The bytes of each successful write call, one entry per call, and all of them joined.
    std::vector<std::vector<std::uint8_t>> capturedBulkWrites() const;
    std::vector<std::uint8_t> writtenBytes() const;

    // --- Stalls -----------------------------------------------------------------------------
    // While a stall is on, calls of that sort block until their channel is closed (then they
    // fail) or the stall is switched off (then they go on as scripted).
    void stallReads(bool on);
    void stallWrites(bool on);
    void stallControls(bool on);
    // Waits until at least one call is blocked in a stall; false on timeout.
    bool waitForStalledCall(std::chrono::milliseconds timeout) const;

    // Forgets the captured controls, writes and open calls (the script stays).
    void clearCaptures();

    // --- UsbBus -----------------------------------------------------------------------------
    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

    struct State; // shared with the channels

private:
    std::shared_ptr<State> state_;
};

} // namespace quor::test
