/*
 * Wraps each channel the inner bus opens so that every control, write and read call is recorded as
 * usbmon submission and completion events, timestamped and handed to the CaptureWriter. One
 * Recorder is shared by the bus and all its channels, so event ids keep rising across channels.
 * Listing and access checks go straight to the inner bus.
 */
#include "link/CaptureBus.h"

#include "link/HandsetUsb.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace quor {

namespace {

// Every captured transfer names this device address, whatever the handset really has.
constexpr std::uint8_t kDeviceAddress = 1;

// The bus number a real handset's path names ("...#bus-3-port-1.4"), else 1.
std::uint16_t busNumberOf(const std::string& path)
{
    // Only the path of the channel being opened is read; a path without the marker is taken as bus
    // 1.
    constexpr std::string_view kMarker = "#bus-";
    const std::size_t at = path.find(kMarker);
    if (at == std::string::npos)
        return 1;
    unsigned number = 0;
    std::size_t i = at + kMarker.size();
    // Stops at the first non-digit or after three digits, so "#bus-1234-" leaves i on the fourth
    // digit and falls back to 1, and the number always fits in 16 bits.
    for (; i < path.size() && i < at + kMarker.size() + 3 && path[i] >= '0' && path[i] <= '9'; ++i)
        number = number * 10 + static_cast<unsigned>(path[i] - '0');
    // A '-' must follow the digits and the number must be above zero: "#bus-3-port-1.4" gives 3,
    // "#bus-0-" and "#bus-x" give 1.
    return i < path.size() && path[i] == '-' && number > 0 ? static_cast<std::uint16_t>(number) : 1;
}

} // namespace

struct CaptureBus::Recorder {
    explicit Recorder(std::shared_ptr<CaptureWriter> writer) : writer_(std::move(writer)) {}

    // One transfer from its submission to its completion.
    class Urb {
    public:
        // The id is taken atomically, so Urbs made at the same time get distinct ids; submission
        // and completion share it, which lets a reader pair them.
        Urb(Recorder& recorder, std::uint16_t bus, std::uint8_t type, std::uint8_t endpoint) : recorder_(recorder)
        {
            event_.id = recorder.nextId_.fetch_add(1);
            event_.transferType = type;
            event_.endpoint = endpoint;
            event_.device = kDeviceAddress;
            event_.bus = bus;
        }

        void submit(std::uint32_t length, std::span<const std::uint8_t> data,
                    std::optional<std::array<std::uint8_t, 8>> setup = std::nullopt)
        {
            // A submission carries the requested length and the outgoing bytes (none for an IN
            // transfer), and the in-progress status usbmon gives submissions.
            event_.type = kUsbmonSubmit;
            event_.setup = setup;
            event_.status = -EINPROGRESS;
            event_.length = length;
            event_.data.assign(data.begin(), data.end());
            recorder_.write(event_);
        }

        void complete(int status, std::uint32_t length, std::span<const std::uint8_t> data = {})
        {
            event_.type = kUsbmonComplete;
            // Only the submission carries the setup packet, so the completion drops it.
            event_.setup.reset();
            event_.status = status;
            event_.length = length;
            event_.data.assign(data.begin(), data.end());
            recorder_.write(event_);
        }

    private:
        Recorder& recorder_;
        UsbmonEvent event_;
    };

    void write(UsbmonEvent& event)
    {
        // Each event gets the wall-clock time of its recording, split into whole seconds and the
        // remaining microseconds: 5250000 µs becomes 5 s and 250000 µs.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
        event.seconds = micros / 1'000'000;
        event.microseconds = static_cast<std::int32_t>(micros % 1'000'000);
        writer_->write(event);
    }

private:
    std::shared_ptr<CaptureWriter> writer_;
    std::atomic<std::uint64_t> nextId_{1};
};

namespace {

class CapturingChannel : public UsbChannel {
public:
    CapturingChannel(std::shared_ptr<UsbChannel> inner, std::shared_ptr<CaptureBus::Recorder> recorder,
                     std::uint16_t bus)
        : inner_(std::move(inner)), recorder_(std::move(recorder)), bus_(bus)
    {
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        // The block transfer is recorded around the inner call; the status byte is known only
        // after it returns, so its IN transfer is submitted and completed afterwards.
        CaptureBus::Recorder::Urb block(*recorder_, bus_, kUsbmonControl, 0);
        block.submit(kControlRequestSize, request, kBlockSetup);
        const bool ok = inner_->control(request, status);
        if (!ok) {
            block.complete(failureStatus(), 0);
            return false;
        }
        block.complete(0, kControlRequestSize);
        CaptureBus::Recorder::Urb answer(*recorder_, bus_, kUsbmonControl, kUsbmonDirectionIn);
        answer.submit(kStatusLength, {}, kStatusSetup);
        answer.complete(0, kStatusLength, std::span<const std::uint8_t>(&status, 1));
        return true;
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        CaptureBus::Recorder::Urb urb(*recorder_, bus_, kUsbmonBulk, kHandsetBulkOutEndpoint);
        urb.submit(static_cast<std::uint32_t>(bytes.size()), bytes);
        const bool ok = inner_->write(bytes, written);
        // The completion shows the bytes actually written, which can be fewer than submitted when
        // the call fails part way.
        urb.complete(ok ? 0 : failureStatus(), static_cast<std::uint32_t>(written));
        return ok;
    }

    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        CaptureBus::Recorder::Urb urb(*recorder_, bus_, kUsbmonBulk, kHandsetBulkInEndpoint);
        urb.submit(static_cast<std::uint32_t>(buffer.size()), {});
        const bool ok = inner_->read(buffer, got);
        // A reported count larger than the buffer is cut to its size, so the span of recorded
        // bytes never runs past the buffer: 70 reported into 64 bytes records 64.
        const std::size_t kept = std::min(got, buffer.size());
        urb.complete(ok ? 0 : failureStatus(), static_cast<std::uint32_t>(kept), buffer.first(kept));
        return ok;
    }

    void close() override
    {
        // Set before the inner close, so a call that the close cuts short already sees it when
        // recording its completion.
        closed_ = true;
        inner_->close();
    }

    std::string serialNumber() const override { return inner_->serialNumber(); }

private:
    // A transfer cut short by closing the link was cancelled; any other failure is shown as
    // the stall a handset answers with.
    int failureStatus() const { return closed_ ? -ENOENT : -EPIPE; }

    std::shared_ptr<UsbChannel> inner_;
    std::shared_ptr<CaptureBus::Recorder> recorder_;
    std::uint16_t bus_;
    std::atomic<bool> closed_{false};
};

} // namespace

// writer_ is declared before recorder_, so it copies the pointer before the Recorder's initialiser
// moves it away; both then share one writer.
CaptureBus::CaptureBus(std::shared_ptr<UsbBus> inner, std::shared_ptr<CaptureWriter> writer)
    : inner_(std::move(inner)), writer_(writer), recorder_(std::make_shared<Recorder>(std::move(writer)))
{
}

bool CaptureBus::recordingFailed() const
{
    return writer_->failed();
}

std::string CaptureBus::recordingFailure() const
{
    return writer_->failure();
}

// problem is filled by CaptureWriter::create when the file cannot be made.
std::shared_ptr<CaptureBus> CaptureBus::toFile(std::shared_ptr<UsbBus> inner, const std::string& path,
                                               std::string& problem)
{
    std::shared_ptr<CaptureWriter> writer = CaptureWriter::create(path, problem);
    if (!writer)
        return nullptr;
    return std::make_shared<CaptureBus>(std::move(inner), std::move(writer));
}

std::vector<std::string> CaptureBus::listInterfaces()
{
    return inner_->listInterfaces();
}

std::shared_ptr<UsbChannel> CaptureBus::open(const std::string& path)
{
    // Goes through tryOpen so the returned channel is the recording wrapper.
    return tryOpen(path).channel;
}

OpenResult CaptureBus::tryOpen(const std::string& path)
{
    OpenResult result = inner_->tryOpen(path);
    // A failed open passes through unchanged, with its reason.
    if (result.channel)
        result.channel = std::make_shared<CapturingChannel>(std::move(result.channel), recorder_, busNumberOf(path));
    return result;
}

OpenFailure CaptureBus::checkAccess(const std::string& interfacePath)
{
    return inner_->checkAccess(interfacePath);
}

} // namespace quor
