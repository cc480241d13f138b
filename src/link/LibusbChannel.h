#pragma once
// A channel of an opened handset: the control handle or one of its two pipes. Each call is one
// asynchronous libusb transfer that the calling thread waits for; close() from any thread
// cancels the transfer in flight, and every later call fails without touching the device.

#include "link/LibusbDevice.h"
#include "link/UsbBus.h"

#include <memory>
#include <mutex>
#include <optional>

namespace quor {

class LibusbChannel : public UsbChannel {
public:
    enum class Role { Control, ReadPipe, WritePipe };

    LibusbChannel(std::shared_ptr<LibusbDevice> device, Role role) : device_(std::move(device)), role_(role) {}

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override;
    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override;
    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override;
    void close() override;
    std::string serialNumber() const override;

private:
    // The data-stage length of a completed control transfer, nothing when it failed.
    std::optional<std::size_t> runControl(std::uint8_t* setupAndData);
    std::optional<std::size_t> runBulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length);
    std::optional<std::size_t> run(libusb_transfer& transfer);

    std::shared_ptr<LibusbDevice> device_;
    Role role_;
    std::mutex mutex_;
    bool closed_ = false;
    libusb_transfer* inFlight_ = nullptr;
};

} // namespace quor
