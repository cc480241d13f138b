#pragma once
// The tool's only way to the handset: discovery of its interface, the control handle and two
// bulk pipes, and the handshake-framed transfers of the downloader protocol.

#include "link/DebugSink.h"
#include "link/InactivityWatch.h"
#include "link/Protocol.h"
#include "link/UsbBus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor {

struct PassedOverHandset {
    std::string path;
    OpenFailure failure;
};

struct ControlResult {
    bool ok = false;
    std::uint8_t status = STATUS_NOT_READY;
};

class TargetLink {
public:
    explicit TargetLink(std::shared_ptr<UsbBus> bus);
    virtual ~TargetLink();

    TargetLink(const TargetLink&) = delete;
    TargetLink& operator=(const TargetLink&) = delete;

    // Discovery and opening. The class argument names the device interface class; the bus
    // only ever lists interfaces of the handset class, so it is carried for the record.
    // `failure` tells why nothing opened.
    std::shared_ptr<UsbChannel> findDevice(std::string_view interfaceClass, std::string& path, std::string_view pattern,
                                           OpenFailure& failure);
    // Opens the first listed handset and its two pipes. True also when a pipe did not open
    // (its transfers then fail). False when no handset opens, or when closeLink() ran meanwhile
    // from another thread: the stop it stands for wins and the fresh handles are closed again.
    // `stopped`, when given, is asked first, under the link's lock and in one step with taking
    // note of the closes so far: a stop that answers it opens nothing, and one that comes just
    // after closes the link, which this call then sees. It must not call the link.
    bool openLink(const std::function<bool()>& stopped = {});
    // Safe from any thread, also while another thread is inside a transfer: that transfer
    // fails promptly, and the handles are released by whoever uses them last.
    void closeLink();
    std::string devicePath() const;
    // The USB serial number of the handset the link has open; empty when it has none.
    std::string deviceSerial() const;
    // Why the last openLink() found no handset it could open (NoHandset when none was listed);
    // kind None after one that opened. Kept after the link is closed, for the front-ends.
    OpenFailure openFailure() const;
    // The handsets the last openLink() passed over (busy with another program, or silent), in
    // the order it tried them, so that a front-end can say why it took another one.
    std::vector<PassedOverHandset> passedOver() const;

    // When set (above zero), links opened later close themselves once a transfer has waited
    // this long with no transfer completing (see InactivityWatch.h).
    void setInactivityTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds inactivityTimeout() const;
    // Whether the timeout closed the link since the last openLink(); kept after it is closed.
    bool timedOut() const;

    // Transfers. Results are the status bytes of the protocol (1 = link failure).
    ControlResult controlRequest(std::uint8_t kind, std::uint32_t count);
    std::uint8_t sendPacket(std::span<const std::uint8_t> bytes);
    std::uint8_t sendImage(std::span<const std::uint8_t> bytes);
    std::uint8_t sendCommand(std::uint8_t code, std::uint32_t word12 = 0, std::uint8_t byte9 = 0,
                             std::uint32_t word16 = 0, std::uint32_t word20 = 0);
    static void writeDataHeader(std::span<std::uint8_t> buffer, std::uint32_t payloadLength, std::uint8_t code);
    static std::array<std::uint8_t, kFrameSize> commandFrame(std::uint8_t code, std::uint32_t word12,
                                                             std::uint8_t byte9, std::uint32_t word16,
                                                             std::uint32_t word20);

    // Responses. The buffer belongs to the last command and is overwritten by the next read.
    bool readResponse();
    std::span<const std::uint8_t> response() const { return response_; }
    std::span<const std::uint8_t> payload() const; // the whole 32768-byte payload area
    std::uint32_t payloadLength() const;           // the handset's word at offset 4, unchecked
    // The payload as far as the handset's length says, never beyond the payload area.
    std::span<const std::uint8_t> boundedPayload() const;
    // The payload taken as text: up to the first zero byte, never beyond the payload area.
    std::string payloadText() const;
    std::uint32_t responseWord(std::size_t offset) const;
    static constexpr std::size_t headerSize() { return kResponseHeaderSize; }

    void setDebugSink(DebugSink sink);

    // Bytes the bulk pipes carried over the link's life, for the job's record.
    std::uint64_t bytesSent() const { return bytesSent_.load(std::memory_order_relaxed); }
    std::uint64_t bytesReceived() const { return bytesReceived_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<UsbChannel> openFirstFree(std::string& path, std::string_view pattern, OpenFailure& failure,
                                              std::vector<PassedOverHandset>& passedOver);
    struct Handles {
        std::shared_ptr<UsbChannel> control;
        std::shared_ptr<UsbChannel> readPipe;
        std::shared_ptr<UsbChannel> writePipe;
    };
    Handles handles() const;
    static void closeHandles(const Handles& handles);
    bool writeAll(UsbChannel& pipe, std::span<const std::uint8_t> bytes);
    void trace(int attempt);

    std::shared_ptr<UsbBus> bus_;
    mutable std::mutex mutex_; // guards the handles and the path against a closing thread
    Handles handles_;
    std::string devicePath_;
    std::string deviceSerial_;
    std::uint64_t closeEpoch_ = 0; // counts closeLink calls, so openLink can tell one happened
    OpenFailure openFailure_;
    std::vector<PassedOverHandset> passedOver_;
    std::chrono::milliseconds inactivityTimeout_{0};
    std::shared_ptr<InactivityWatch> watch_; // of the open link, when it is watched
    std::array<std::uint8_t, kResponseSize> response_{};
    DebugSink debug_ = writeDebugToStderr;
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<std::uint64_t> bytesReceived_{0};
};

} // namespace quor
