#include "link/TargetLink.h"

#include "base/ByteOrder.h"
#include "link/HandsetUsb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>

namespace quor {

TargetLink::TargetLink(std::shared_ptr<UsbBus> bus) : bus_(std::move(bus)) {}

TargetLink::~TargetLink()
{
    closeLink();
}

std::shared_ptr<UsbChannel> TargetLink::findDevice(std::string_view /*interfaceClass*/, std::string& path,
                                                   std::string_view pattern, OpenFailure& failure)
{
    failure = {OpenFailureKind::NoHandset, {}};
    std::vector<PassedOverHandset> passedOver;
    std::shared_ptr<UsbChannel> opened = openFirstFree(path, pattern, failure, passedOver);
    std::lock_guard lock(mutex_);
    passedOver_ = std::move(passedOver);
    return opened;
}

std::shared_ptr<UsbChannel> TargetLink::openFirstFree(std::string& path, std::string_view pattern, OpenFailure& failure,
                                                      std::vector<PassedOverHandset>& passedOver)
{
    if (!bus_)
        return nullptr;
    // A handset that does not answer (a suspended simulator) or that another program holds is
    // passed over for the next one listed, never taken from it; when none opens, the first
    // reason stands.
    for (const std::string& candidate : bus_->listInterfaces()) {
        path = candidate;
        if (candidate.find(pattern) == std::string::npos)
            continue;
        OpenResult opened = bus_->tryOpen(candidate);
        failure = std::move(opened.failure);
        if (opened.channel)
            failure = {};
        else if (!failure.failed())
            failure.kind = OpenFailureKind::Other; // a bus must not leave a failed open unexplained
        if (failure.kind != OpenFailureKind::NotAnswering && failure.kind != OpenFailureKind::Busy)
            return std::move(opened.channel);
        passedOver.push_back({candidate, failure});
    }
    if (!passedOver.empty()) {
        path = passedOver.front().path;
        failure = passedOver.front().failure;
    }
    return nullptr;
}

std::vector<PassedOverHandset> TargetLink::passedOver() const
{
    std::lock_guard lock(mutex_);
    return passedOver_;
}

bool TargetLink::openLink(const std::function<bool()>& stopped)
{
    std::uint64_t epoch = 0;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (stopped && stopped())
            return false;
        epoch = closeEpoch_;
        path = devicePath_;
    }
    OpenFailure failure;
    auto control = findDevice(kDeviceInterfaceClass, path, kDevicePathPattern, failure);
    if (!control) {
        std::shared_ptr<InactivityWatch> earlier;
        std::lock_guard lock(mutex_);
        openFailure_ = std::move(failure);
        std::swap(watch_, earlier);
        if (closeEpoch_ == epoch) {
            devicePath_ = std::move(path); // the last path looked at, as the search leaves it
            deviceSerial_.clear();
        }
        return false;
    }
    std::string serial = control->serialNumber();
    auto readPipe = bus_->open(path + kPipeSeparator + std::string(kReadPipeName));
    auto writePipe = bus_->open(path + kPipeSeparator + std::string(kWritePipeName));

    Handles fresh{std::move(control), std::move(readPipe), std::move(writePipe)};
    std::shared_ptr<InactivityWatch> watch;
    if (const auto timeout = inactivityTimeout(); timeout.count() > 0) {
        watch = std::make_shared<InactivityWatch>(timeout);
        fresh = {watch->watch(fresh.control), watch->watch(fresh.readPipe), watch->watch(fresh.writePipe)};
    }
    Handles replaced;
    bool closedMeanwhile = false;
    {
        std::lock_guard lock(mutex_);
        // A close from the window thread while the handles were being opened means "stop":
        // installing them now would hand the worker a link that nobody will close for it.
        closedMeanwhile = closeEpoch_ != epoch;
        openFailure_ = {};
        if (!closedMeanwhile) {
            replaced = std::exchange(handles_, fresh);
            devicePath_ = std::move(path);
            deviceSerial_ = std::move(serial);
            std::swap(watch_, watch); // the replaced link's watch ends below, outside the lock
        }
    }
    closeHandles(closedMeanwhile ? fresh : replaced);
    return !closedMeanwhile;
}

void TargetLink::closeLink()
{
    Handles closing;
    std::shared_ptr<InactivityWatch> watch;
    {
        std::lock_guard lock(mutex_);
        ++closeEpoch_;
        devicePath_.clear();
        deviceSerial_.clear();
        closing = std::exchange(handles_, Handles{});
        watch = watch_; // kept, so that timedOut() still answers for the job that just ended
    }
    closeHandles(closing);
    if (watch)
        watch->stop();
}

void TargetLink::closeHandles(const Handles& handles)
{
    // Closing cancels what another thread may have in flight on these handles; the handles
    // themselves live on until that thread lets go of its copies.
    for (auto* channel : {handles.readPipe.get(), handles.writePipe.get(), handles.control.get()})
        if (channel)
            channel->close();
}

std::string TargetLink::devicePath() const
{
    std::lock_guard lock(mutex_);
    return devicePath_;
}

std::string TargetLink::deviceSerial() const
{
    std::lock_guard lock(mutex_);
    return deviceSerial_;
}

OpenFailure TargetLink::openFailure() const
{
    std::lock_guard lock(mutex_);
    return openFailure_;
}

void TargetLink::setInactivityTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(mutex_);
    inactivityTimeout_ = timeout;
}

std::chrono::milliseconds TargetLink::inactivityTimeout() const
{
    std::lock_guard lock(mutex_);
    return inactivityTimeout_;
}

bool TargetLink::timedOut() const
{
    std::lock_guard lock(mutex_);
    return watch_ && watch_->tripped();
}

TargetLink::Handles TargetLink::handles() const
{
    std::lock_guard lock(mutex_);
    return handles_;
}

ControlResult TargetLink::controlRequest(std::uint8_t kind, std::uint32_t count)
{
    ControlResult result;
    auto control = handles().control;
    if (!control)
        return result;
    std::array<std::uint8_t, kControlRequestSize> block{};
    block[0] = kControlByte0;
    block[1] = kControlByte1;
    block[kControlKindOffset] = kind;
    writeLe16(block, kControlCountOffset, static_cast<std::uint16_t>(count));
    writeLe16(block, kControlTrailerOffset, 1);
    result.status = STATUS_NOT_READY; // a call that returns no byte reads as "not ready"
    result.ok = control->control(block, result.status);
    return result;
}

bool TargetLink::writeAll(UsbChannel& pipe, std::span<const std::uint8_t> bytes)
{
    // The whole transfer (a frame, a data packet, the downloader) goes down as one bulk OUT
    // transfer. The host controller cuts it into max-packet-size packets and adds no
    // zero-length packet, so the handset sees the same packets as from writes of 1024 bytes
    // (a multiple of both the 64-byte full-speed and the 512-byte high-speed packet): only a
    // short packet ends a transfer, and there is one only at its end. One transfer instead of
    // one per kilobyte saves a system call and a round trip on every 1024 bytes.
    // A carrier that takes fewer bytes than offered gets the rest in a further write.
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (!pipe.write(bytes, written) || written == 0 || written > bytes.size())
            return false;
        bytesSent_.fetch_add(written, std::memory_order_relaxed);
        bytes = bytes.subspan(written);
    }
    return true;
}

void TargetLink::trace(int attempt)
{
    char line[64];
    std::snprintf(line, sizeof line, "retry to send a packet[%d]\r\n", attempt);
    if (debug_)
        debug_(line);
}

std::uint8_t TargetLink::sendPacket(std::span<const std::uint8_t> bytes)
{
    const Handles h = handles();
    if (!h.control || !h.writePipe)
        return STATUS_LINK_FAILED;
    const auto length = static_cast<std::uint16_t>(bytes.size()); // the count field has 16 bits
    for (int attempt = 0; attempt < kPacketTries; ++attempt) {
        if (attempt > 0)
            trace(attempt);
        const ControlResult announce = controlRequest(CONTROL_KIND_SEND, length);
        if (!announce.ok || announce.status == STATUS_NOT_READY)
            continue;
        if (announce.status != STATUS_OK)
            return announce.status;
        if (!writeAll(*h.writePipe, bytes.first(length)))
            return STATUS_LINK_FAILED;
        const ControlResult done = controlRequest(CONTROL_KIND_DONE, 0);
        if (done.ok && done.status != STATUS_RESEND)
            return done.status;
    }
    return STATUS_LINK_FAILED;
}

std::uint8_t TargetLink::sendImage(std::span<const std::uint8_t> bytes)
{
    const Handles h = handles();
    if (!h.control || !h.writePipe)
        return STATUS_LINK_FAILED;
    if (bytes.size() > kImageChunkSize) {
        std::size_t left = bytes.size();
        for (;;) {
            const std::size_t chunk = std::min(left, kImageChunkSize);
            const ControlResult announce = controlRequest(CONTROL_KIND_CHUNK, static_cast<std::uint32_t>(chunk));
            left -= chunk;
            if (announce.status != STATUS_OK || left == 0)
                break;
        }
    }
    for (int attempt = 0; attempt < kImageTries; ++attempt) {
        const ControlResult announce = controlRequest(CONTROL_KIND_SEND, static_cast<std::uint32_t>(bytes.size()));
        if (!announce.ok)
            continue;
        if (announce.status != STATUS_OK)
            return announce.status;
        if (!writeAll(*h.writePipe, bytes))
            return STATUS_LINK_FAILED;
        const ControlResult done = controlRequest(CONTROL_KIND_DONE, 0);
        if (done.ok && done.status != STATUS_RESEND)
            return done.status;
    }
    return STATUS_LINK_FAILED;
}

std::array<std::uint8_t, kFrameSize> TargetLink::commandFrame(std::uint8_t code, std::uint32_t word12,
                                                              std::uint8_t byte9, std::uint32_t word16,
                                                              std::uint32_t word20)
{
    std::array<std::uint8_t, kFrameSize> frame{};
    writeLe32(frame, 0, kStartMarker);
    frame[kFrameCodeOffset] = code;
    frame[kFrameByteArgOffset] = byte9;
    writeLe32(frame, kFrameWord12Offset, word12);
    writeLe32(frame, kFrameWord16Offset, word16);
    writeLe32(frame, kFrameWord20Offset, word20);
    writeLe32(frame, kFrameEndOffset, kEndMarker);
    return frame;
}

std::uint8_t TargetLink::sendCommand(std::uint8_t code, std::uint32_t word12, std::uint8_t byte9, std::uint32_t word16,
                                     std::uint32_t word20)
{
    const auto frame = commandFrame(code, word12, byte9, word16, word20);
    return sendPacket(frame);
}

void TargetLink::writeDataHeader(std::span<std::uint8_t> buffer, std::uint32_t payloadLength, std::uint8_t code)
{
    std::fill_n(buffer.begin(), kFrameSize, std::uint8_t{0});
    writeLe32(buffer, 0, kStartMarker);
    writeLe32(buffer, kDataLengthOffset, payloadLength);
    buffer[kFrameCodeOffset] = code;
    writeLe32(buffer, kFrameEndOffset, kEndMarker);
}

bool TargetLink::readResponse()
{
    response_.fill(0);
    auto readPipe = handles().readPipe;
    if (!readPipe)
        return false;
    std::size_t got = 0;
    const bool read = readPipe->read(response_, got);
    bytesReceived_.fetch_add(got, std::memory_order_relaxed);
    return read && got == response_.size();
}

std::span<const std::uint8_t> TargetLink::payload() const
{
    return std::span<const std::uint8_t>(response_).subspan(kResponseHeaderSize);
}

std::uint32_t TargetLink::payloadLength() const
{
    return readLe32(response_, kResponseLengthOffset);
}

std::span<const std::uint8_t> TargetLink::boundedPayload() const
{
    return payload().first(std::min<std::size_t>(payloadLength(), kMaxPayload));
}

std::string TargetLink::payloadText() const
{
    const auto area = payload();
    const auto end = std::find(area.begin(), area.end(), std::uint8_t{0});
    return std::string(area.begin(), end);
}

std::uint32_t TargetLink::responseWord(std::size_t offset) const
{
    return readLe32(response_, offset);
}

void TargetLink::setDebugSink(DebugSink sink)
{
    debug_ = std::move(sink);
}

} // namespace quor
