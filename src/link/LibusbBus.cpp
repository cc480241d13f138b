#include "link/LibusbBus.h"

#include "link/Protocol.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace quor {

namespace {

constexpr int kMaxPortDepth = 7; // the USB limit on hub nesting

// The control request travels as two vendor requests to the handset's interface.
constexpr std::uint8_t kControlOutRequestType = 0x41; // vendor, host to device, interface
constexpr std::uint8_t kControlInRequestType = 0xC1;  // vendor, device to host, interface
constexpr std::uint8_t kControlOutRequest = 0x01;     // data stage: the 10-byte block
constexpr std::uint8_t kControlInRequest = 0x02;      // data stage: the status byte

// How often a thread waiting for its transfer wakes up even if nothing happens. A close from
// another thread does not rely on it (the cancellation itself wakes the waiter); it only
// bounds the wait should libusb miss a wake-up.
constexpr long kEventTickMicroseconds = 100'000;

// Transfers carry no deadline of their own: the handset answers in its own time, as the
// blocking I/O of the original tool did, and a stuck transfer is ended by closing the link.
constexpr unsigned kNoTimeout = 0;

class UsbContext {
public:
    UsbContext()
    {
        if (libusb_init(&context_) != LIBUSB_SUCCESS)
            context_ = nullptr;
    }
    ~UsbContext()
    {
        if (context_)
            libusb_exit(context_);
    }
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;

    libusb_context* get() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

class DeviceList {
public:
    explicit DeviceList(libusb_context* context)
    {
        const ssize_t count = context ? libusb_get_device_list(context, &list_) : 0;
        count_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    ~DeviceList()
    {
        if (list_)
            libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    std::span<libusb_device* const> devices() const { return {list_, count_}; }

private:
    libusb_device** list_ = nullptr;
    std::size_t count_ = 0;
};

class ConfigDescriptor {
public:
    explicit ConfigDescriptor(libusb_device* device)
    {
        if (libusb_get_active_config_descriptor(device, &config_) != LIBUSB_SUCCESS)
            config_ = nullptr;
    }
    ~ConfigDescriptor()
    {
        if (config_)
            libusb_free_config_descriptor(config_);
    }
    ConfigDescriptor(const ConfigDescriptor&) = delete;
    ConfigDescriptor& operator=(const ConfigDescriptor&) = delete;

    const libusb_config_descriptor* get() const { return config_; }

private:
    libusb_config_descriptor* config_ = nullptr;
};

struct TransferDeleter {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferDeleter>;

bool isHandset(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
           descriptor.idVendor == kHandsetVendorId && descriptor.idProduct == kHandsetProductId;
}

std::string interfacePathOf(libusb_device* device)
{
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    return libusbInterfacePath(libusb_get_bus_number(device),
                               std::span<const std::uint8_t>(ports.data(), depth > 0 ? depth : 0),
                               libusb_get_device_address(device));
}

// The handset's interface: the first one whose first setting has a bulk IN and a bulk OUT
// endpoint.
struct InterfaceEndpoints {
    int number = 0;
    std::uint8_t bulkIn = 0;
    std::uint8_t bulkOut = 0;
};

std::optional<InterfaceEndpoints> findBulkInterface(libusb_device* device)
{
    ConfigDescriptor config(device);
    if (!config.get())
        return std::nullopt;
    for (int i = 0; i < config.get()->bNumInterfaces; ++i) {
        const libusb_interface& interface = config.get()->interface[i];
        if (interface.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        InterfaceEndpoints found{setting.bInterfaceNumber, 0, 0};
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            const bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
            std::uint8_t& slot = in ? found.bulkIn : found.bulkOut;
            if (slot == 0)
                slot = endpoint.bEndpointAddress;
        }
        if (found.bulkIn != 0 && found.bulkOut != 0)
            return found;
    }
    return std::nullopt;
}

libusb_device* findListed(const DeviceList& list, const std::string& interfacePath)
{
    for (libusb_device* candidate : list.devices())
        if (isHandset(candidate) && interfacePathOf(candidate) == interfacePath)
            return candidate;
    return nullptr;
}

// The node that permissions and other programs are about, as the operator finds it.
std::string deviceNodeOf(libusb_device* device)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{libusb_get_bus_number(device)},
                  unsigned{libusb_get_device_address(device)});
    return node;
}

OpenFailure failureOf(int error, libusb_device* device)
{
    OpenFailure failure{OpenFailureKind::Other, deviceNodeOf(device) + ": " + libusb_error_name(error)};
    switch (error) {
    case LIBUSB_ERROR_ACCESS:
        failure.kind = OpenFailureKind::NoPermission;
        break;
    case LIBUSB_ERROR_BUSY:
        failure.kind = OpenFailureKind::Busy;
        break;
    case LIBUSB_ERROR_NO_DEVICE:
        failure.kind = OpenFailureKind::Gone;
        break;
    default:
        break;
    }
    return failure;
}

enum class Role { Control, ReadPipe, WritePipe };

std::optional<std::pair<std::string, Role>> splitPath(const std::string& path)
{
    const std::size_t separator = path.rfind(kPipeSeparator);
    if (separator == std::string::npos)
        return std::pair{path, Role::Control};
    const std::string_view pipe = std::string_view(path).substr(separator + 1);
    if (pipe == kReadPipeName)
        return std::pair{path.substr(0, separator), Role::ReadPipe};
    if (pipe == kWritePipeName)
        return std::pair{path.substr(0, separator), Role::WritePipe};
    return std::nullopt;
}

} // namespace

std::string libusbInterfacePath(std::uint8_t busNumber, std::span<const std::uint8_t> portNumbers,
                                std::uint8_t deviceAddress)
{
    std::string path(kLibusbInterfacePrefix);
    path += kDevicePathPattern;
    path += "#bus-" + std::to_string(busNumber);
    if (portNumbers.empty())
        return path + "-dev-" + std::to_string(deviceAddress);
    path += "-port-";
    for (std::size_t i = 0; i < portNumbers.size(); ++i) {
        if (i > 0)
            path += '.';
        path += std::to_string(portNumbers[i]);
    }
    return path;
}

// One opened handset: its own libusb context, the device handle and the claimed interface.
// Every channel of the device holds it, so it is released when the last of them goes, and
// never while one of them still has a transfer in flight.
class LibusbDevice {
public:
    struct Opening {
        std::shared_ptr<LibusbDevice> device;
        OpenFailure failure;
    };
    // Opens the handset at that place and claims its interface.
    static Opening open(const std::string& interfacePath);
    // Whether open() would succeed now, without keeping anything open or detaching a driver.
    static OpenFailure probe(const std::string& interfacePath);
    ~LibusbDevice();
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    libusb_context* context() const { return context_.get(); }
    libusb_device_handle* handle() const { return handle_; }
    const InterfaceEndpoints& endpoints() const { return endpoints_; }

private:
    LibusbDevice() = default;

    UsbContext context_; // declared first: it must outlive the handle
    libusb_device_handle* handle_ = nullptr;
    InterfaceEndpoints endpoints_;
    bool claimed_ = false;
};

LibusbDevice::Opening LibusbDevice::open(const std::string& interfacePath)
{
    Opening result;
    std::shared_ptr<LibusbDevice> device(new LibusbDevice);
    if (!device->context()) {
        result.failure = {OpenFailureKind::Other, "libusb cannot start"};
        return result;
    }
    DeviceList list(device->context());
    libusb_device* candidate = findListed(list, interfacePath);
    if (!candidate) {
        result.failure = {OpenFailureKind::Gone, "no longer on the bus"};
        return result;
    }
    const auto endpoints = findBulkInterface(candidate);
    if (!endpoints) {
        result.failure = {OpenFailureKind::Other,
                          deviceNodeOf(candidate) + ": no interface with a bulk IN and a bulk OUT endpoint"};
        return result;
    }
    if (const int rc = libusb_open(candidate, &device->handle_); rc != LIBUSB_SUCCESS) {
        device->handle_ = nullptr;
        result.failure = failureOf(rc, candidate);
        return result;
    }
    device->endpoints_ = *endpoints;
    // A kernel driver bound to the interface would refuse the claim; libusb binds it
    // again when the interface is released. Platforms without the feature just claim.
    libusb_set_auto_detach_kernel_driver(device->handle_, 1);
    if (const int rc = libusb_claim_interface(device->handle_, endpoints->number); rc != LIBUSB_SUCCESS) {
        result.failure = failureOf(rc, candidate);
        return result;
    }
    device->claimed_ = true;
    result.device = std::move(device);
    return result;
}

OpenFailure LibusbDevice::probe(const std::string& interfacePath)
{
    UsbContext context;
    if (!context.get())
        return {OpenFailureKind::Other, "libusb cannot start"};
    DeviceList list(context.get());
    libusb_device* candidate = findListed(list, interfacePath);
    if (!candidate)
        return {OpenFailureKind::Gone, "no longer on the bus"};
    const auto endpoints = findBulkInterface(candidate);
    if (!endpoints)
        return {OpenFailureKind::Other, deviceNodeOf(candidate) + ": no interface with a bulk IN and a bulk OUT endpoint"};
    libusb_device_handle* handle = nullptr;
    if (const int rc = libusb_open(candidate, &handle); rc != LIBUSB_SUCCESS)
        return failureOf(rc, candidate);
    OpenFailure failure;
    // A kernel driver on the interface is no obstacle (a job detaches it), and the probe
    // leaves it where it is. Otherwise only a claim tells whether another program holds it.
    if (libusb_kernel_driver_active(handle, endpoints->number) != 1) {
        const int rc = libusb_claim_interface(handle, endpoints->number);
        if (rc == LIBUSB_SUCCESS)
            libusb_release_interface(handle, endpoints->number);
        else
            failure = failureOf(rc, candidate);
    }
    libusb_close(handle);
    return failure;
}

LibusbDevice::~LibusbDevice()
{
    if (handle_) {
        if (claimed_)
            libusb_release_interface(handle_, endpoints_.number);
        libusb_close(handle_);
    }
}

namespace {

class LibusbChannel : public UsbChannel {
public:
    LibusbChannel(std::shared_ptr<LibusbDevice> device, Role role) : device_(std::move(device)), role_(role) {}

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        if (role_ != Role::Control)
            return false;
        const auto interfaceNumber = static_cast<std::uint16_t>(device_->endpoints().number);

        std::array<std::uint8_t, LIBUSB_CONTROL_SETUP_SIZE + kControlRequestSize> out{};
        libusb_fill_control_setup(out.data(), kControlOutRequestType, kControlOutRequest, 0, interfaceNumber,
                                  static_cast<std::uint16_t>(kControlRequestSize));
        std::copy(request.begin(), request.end(), out.begin() + LIBUSB_CONTROL_SETUP_SIZE);
        if (!runControl(out.data()).has_value())
            return false;

        std::array<std::uint8_t, LIBUSB_CONTROL_SETUP_SIZE + 1> in{};
        libusb_fill_control_setup(in.data(), kControlInRequestType, kControlInRequest, 0, interfaceNumber, 1);
        const auto got = runControl(in.data());
        if (!got.has_value())
            return false;
        // A request that returns no byte leaves the caller's status as it was ("not ready").
        if (*got >= 1)
            status = in[LIBUSB_CONTROL_SETUP_SIZE];
        return true;
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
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

    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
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

    void close() override
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (inFlight_)
            libusb_cancel_transfer(inFlight_); // the waiting thread sees it complete as cancelled
    }

private:
    // The data-stage length of a completed control transfer, nothing when it failed.
    std::optional<std::size_t> runControl(std::uint8_t* setupAndData)
    {
        TransferPtr transfer(libusb_alloc_transfer(0));
        if (!transfer)
            return std::nullopt;
        libusb_fill_control_transfer(transfer.get(), device_->handle(), setupAndData, nullptr, nullptr, kNoTimeout);
        return run(*transfer);
    }

    std::optional<std::size_t> runBulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length)
    {
        if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        TransferPtr transfer(libusb_alloc_transfer(0));
        if (!transfer)
            return std::nullopt;
        libusb_fill_bulk_transfer(transfer.get(), device_->handle(), endpoint, data, static_cast<int>(length), nullptr,
                                  nullptr, kNoTimeout);
        return run(*transfer);
    }

    static void LIBUSB_CALL markCompleted(libusb_transfer* transfer)
    {
        *static_cast<int*>(transfer->user_data) = 1;
    }

    // Submits the transfer and handles events until it completes. A close() meanwhile cancels
    // it; either way it has completed before this returns, so its memory may go.
    std::optional<std::size_t> run(libusb_transfer& transfer)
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

    std::shared_ptr<LibusbDevice> device_;
    Role role_;
    std::mutex mutex_;
    bool closed_ = false;
    libusb_transfer* inFlight_ = nullptr;
};

} // namespace

LibusbBus::LibusbBus() = default;
LibusbBus::~LibusbBus() = default;

std::vector<std::string> LibusbBus::listInterfaces()
{
    std::vector<std::string> paths;
    UsbContext context;
    if (!context.get())
        return paths;
    DeviceList list(context.get());
    for (libusb_device* device : list.devices())
        if (isHandset(device))
            paths.push_back(interfacePathOf(device));
    return paths;
}

std::shared_ptr<LibusbDevice> LibusbBus::deviceFor(const std::string& interfacePath, OpenFailure& failure)
{
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = devices_.find(interfacePath); it != devices_.end())
        if (auto shared = it->second.lock())
            return shared;
    auto opening = LibusbDevice::open(interfacePath);
    if (opening.device)
        devices_[interfacePath] = opening.device;
    failure = std::move(opening.failure);
    return std::move(opening.device);
}

std::shared_ptr<UsbChannel> LibusbBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult LibusbBus::tryOpen(const std::string& path)
{
    const auto parts = splitPath(path);
    if (!parts || !parts->first.starts_with(kLibusbInterfacePrefix))
        return {nullptr, {OpenFailureKind::Other, "not a path of this bus"}};
    OpenResult result;
    if (auto device = deviceFor(parts->first, result.failure))
        result.channel = std::make_shared<LibusbChannel>(std::move(device), parts->second);
    return result;
}

OpenFailure LibusbBus::checkAccess(const std::string& interfacePath)
{
    {
        std::lock_guard lock(mutex_);
        // Held by this program already: a job of ours has it open.
        if (auto it = devices_.find(interfacePath); it != devices_.end() && !it->second.expired())
            return {};
    }
    return LibusbDevice::probe(interfacePath);
}

} // namespace quor
