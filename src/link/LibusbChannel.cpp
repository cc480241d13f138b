#include "link/LibusbChannel.h"

#include "link/HandsetUsb.h"

#include <algorithm>
#include <array>
#include <limits>

namespace quor {

namespace {

// How often a thread waiting for its transfer wakes up even if nothing happens. A close from
// another thread does not rely on it (the cancellation itself wakes the waiter); it only
// bounds the wait should libusb miss a wake-up.
constexpr long kEventTickMicroseconds = 100'000;

// Transfers carry no deadline of their own: the handset answers in its own time, as with
// blocking device I/O, and a stuck transfer is ended by closing the link.
constexpr unsigned kNoTimeout = 0;

void LIBUSB_CALL markCompleted(libusb_transfer* transfer)
{
    *static_cast<int*>(transfer->user_data) = 1;
}

} // namespace

bool LibusbChannel::control(std::span<const std::uint8_t, 10> request, std::uint8_t& status)
{
    if (role_ != Role::Control)
        return false;
    const auto interfaceNumber = static_cast<std::uint16_t>(device_->endpoints().number);

    std::array<std::uint8_t, LIBUSB_CONTROL_SETUP_SIZE + kControlRequestSize> out{};
    libusb_fill_control_setup(out.data(), kBlockRequestType, kBlockRequest, 0, interfaceNumber,
                              static_cast<std::uint16_t>(kControlRequestSize));
    std::copy(request.begin(), request.end(), out.begin() + LIBUSB_CONTROL_SETUP_SIZE);
    if (!runControl(out.data()).has_value())
        return false;

    std::array<std::uint8_t, LIBUSB_CONTROL_SETUP_SIZE + kStatusLength> in{};
    libusb_fill_control_setup(in.data(), kStatusRequestType, kStatusRequest, 0, interfaceNumber, kStatusLength);
    const auto got = runControl(in.data());
    if (!got.has_value())
        return false;
    // A request that returns no byte leaves the caller's status as it was ("not ready").
    if (*got >= 1)
        status = in[LIBUSB_CONTROL_SETUP_SIZE];
    return true;
}

bool LibusbChannel::write(std::span<const std::uint8_t> bytes, std::size_t& written)
{
    written = 0;
    if (role_ != Role::WritePipe)
        return false;
    // libusb never writes into the buffer of an OUT transfer.
    const auto got = runBulk(device_->endpoints().bulkOut, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    if (!got.has_value())
        return false;
    written = *got;
    return true;
}

bool LibusbChannel::read(std::span<std::uint8_t> buffer, std::size_t& got)
{
    got = 0;
    if (role_ != Role::ReadPipe)
        return false;
    const auto length = runBulk(device_->endpoints().bulkIn, buffer.data(), buffer.size());
    if (!length.has_value())
        return false;
    got = *length;
    return true;
}

void LibusbChannel::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (inFlight_)
        libusb_cancel_transfer(inFlight_); // the waiting thread sees it complete as cancelled
}

std::string LibusbChannel::serialNumber() const
{
    return device_->serialNumber();
}

std::optional<std::size_t> LibusbChannel::runControl(std::uint8_t* setupAndData)
{
    LibusbTransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        return std::nullopt;
    libusb_fill_control_transfer(transfer.get(), device_->handle(), setupAndData, nullptr, nullptr, kNoTimeout);
    return run(*transfer);
}

std::optional<std::size_t> LibusbChannel::runBulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length)
{
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    LibusbTransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        return std::nullopt;
    libusb_fill_bulk_transfer(transfer.get(), device_->handle(), endpoint, data, static_cast<int>(length), nullptr,
                              nullptr, kNoTimeout);
    return run(*transfer);
}

// Submits the transfer and handles events until it completes. A close() meanwhile cancels
// it; either way it has completed before this returns, so its memory may go. Other threads
// may handle the same context's events at the same time (other handsets of the bus): libusb
// lets one of them handle events and wakes the others when a transfer completes.
std::optional<std::size_t> LibusbChannel::run(libusb_transfer& transfer)
{
    int completed = 0;
    transfer.callback = markCompleted;
    transfer.user_data = &completed;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || libusb_submit_transfer(&transfer) != LIBUSB_SUCCESS)
            return std::nullopt;
        inFlight_ = &transfer;
    }
    while (!completed) {
        timeval tick{0, kEventTickMicroseconds};
        const int rc = libusb_handle_events_timeout_completed(device_->context(), &tick, &completed);
        if (rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_INTERRUPTED && !completed)
            libusb_cancel_transfer(&transfer); // event handling broke: end the transfer
    }
    {
        std::lock_guard lock(mutex_);
        inFlight_ = nullptr;
    }
    if (transfer.status != LIBUSB_TRANSFER_COMPLETED || transfer.actual_length < 0)
        return std::nullopt;
    return static_cast<std::size_t>(transfer.actual_length);
}

} // namespace quor
