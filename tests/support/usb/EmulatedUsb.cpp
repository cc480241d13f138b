#include "support/usb/EmulatedUsb.h"

#include "link/HandsetUsb.h"
#include "link/LibusbInterfacePath.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <linux/usbdevice_fs.h>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <umockdev.h>
#include <unistd.h>

namespace quor::test {

namespace {

constexpr std::uint8_t kBusNumber = 1;
constexpr std::uint16_t kMaxPacketSize = 512; // high speed bulk

// Larger than any response, so that the model never refuses a read for its size.
constexpr std::size_t kReadBlockSize = 2 * kResponseSize;

// --- umockdev's view of client memory --------------------------------------------------------

struct DataUnref {
    void operator()(UMockdevIoctlData* data) const { g_object_unref(data); }
};
using DataRef = std::shared_ptr<UMockdevIoctlData>;

DataRef resolve(UMockdevIoctlData* parent, std::size_t offset, std::size_t length)
{
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, length, nullptr);
    return data ? DataRef(data, DataUnref{}) : nullptr;
}

template <typename T> T readAt(const UMockdevIoctlData& data, std::size_t offset)
{
    T value{};
    if (data.data_len >= 0 && offset + sizeof(T) <= static_cast<std::size_t>(data.data_len))
        std::memcpy(&value, data.data + offset, sizeof(T));
    return value;
}

template <typename T> void writeAt(UMockdevIoctlData& data, std::size_t offset, T value)
{
    if (data.data_len >= 0 && offset + sizeof(T) <= static_cast<std::size_t>(data.data_len))
        std::memcpy(data.data + offset, &value, sizeof(T));
}

// One submitted URB: its structure and buffer as resolved from the client, kept until reaped.
struct Urb {
    DataRef fields;
    DataRef buffer;     // null for an empty buffer
    gulong address = 0; // the client's pointer, by which DISCARDURB names it
    std::uint8_t type = 0;
    std::uint8_t endpoint = 0;
    unsigned int flags = 0;
    int length = 0;
    bool done = false; // completed (or cancelled): the device side no longer touches it

    std::uint8_t* bytes() const { return buffer ? buffer->data : nullptr; }
    bool isControl() const { return type == USBDEVFS_URB_TYPE_CONTROL; }
    bool isBulkIn() const { return type == USBDEVFS_URB_TYPE_BULK && endpoint == kHandsetBulkInEndpoint; }
};
using UrbPtr = std::shared_ptr<Urb>;

struct Setup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

Setup setupOf(const Urb& urb)
{
    Setup setup;
    if (urb.length < static_cast<int>(kSetupPacketSize))
        return setup;
    const std::uint8_t* b = urb.bytes();
    setup.requestType = b[0];
    setup.request = b[1];
    setup.value = static_cast<std::uint16_t>(b[2] | b[3] << 8);
    setup.index = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    setup.length = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    return setup;
}

// What the device did with a control or bulk OUT URB.
struct Outcome {
    int status = 0;
    int actualLength = 0;
    std::vector<std::uint8_t> data; // control IN data stage
};

Outcome stall()
{
    return Outcome{-EPIPE, 0, {}};
}

void putLe16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

std::string threeDigits(unsigned value)
{
    std::string text = std::to_string(value);
    return std::string(3 - std::min<std::size_t>(3, text.size()), '0') + text;
}

std::string fourHex(std::uint16_t value)
{
    const std::array<std::uint8_t, 2> be = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return hex(be);
}

std::string sysfsPathOf(UsbPlace place)
{
    return "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(kBusNumber) + "/" + std::to_string(kBusNumber) +
           "-" + std::to_string(place.port);
}

std::string deviceNodeOf(UsbPlace place)
{
    return "/dev/bus/usb/" + threeDigits(kBusNumber) + "/" + threeDigits(place.address);
}

// The device in umockdev's record format: sysfs attributes, udev properties, the node.
std::string deviceRecord(UsbPlace place, std::uint16_t vendor, std::uint16_t product)
{
    const std::string bus = threeDigits(kBusNumber);
    const std::string address = threeDigits(place.address);
    std::string record;
    record += "P: " + sysfsPathOf(place).substr(std::strlen("/sys")) + "\n";
    record += "N: bus/usb/" + bus + "/" + address + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    record += "E: BUSNUM=" + bus + "\nE: DEVNUM=" + address + "\n";
    record += "E: DEVNAME=" + deviceNodeOf(place) + "\n";
    record += "A: busnum=" + std::to_string(kBusNumber) + "\\n\n";
    record += "A: devnum=" + std::to_string(place.address) + "\\n\n";
    record += "A: idVendor=" + fourHex(vendor) + "\\n\n";
    record += "A: idProduct=" + fourHex(product) + "\\n\n";
    record += "A: bConfigurationValue=1\\n\n";
    record += "A: speed=480\\n\n";
    record += "H: descriptors=" + hex(handsetDescriptors(vendor, product)) + "\n";
    return record;
}

} // namespace

std::vector<std::uint8_t> handsetDescriptors(std::uint16_t vendor, std::uint16_t product)
{
    std::vector<std::uint8_t> d = {18, 1};
    putLe16(d, 0x0200);               // bcdUSB
    d.insert(d.end(), {0, 0, 0, 64}); // class, subclass, protocol, control packet size
    putLe16(d, vendor);
    putLe16(d, product);
    putLe16(d, 0x0100);              // bcdDevice
    d.insert(d.end(), {0, 0, 0, 1}); // no strings, one configuration

    constexpr std::uint16_t kTotal = 9 + 9 + 7 + 7;
    d.insert(d.end(), {9, 2});
    putLe16(d, kTotal);
    d.insert(d.end(), {1, 1, 0, 0x80, 50}); // one interface, value 1, bus powered, 100 mA
    d.insert(d.end(), {9, 4, static_cast<std::uint8_t>(kHandsetInterfaceNumber), 0, 2, 0xFF, 0, 0, 0});
    for (std::uint8_t endpoint : {kHandsetBulkInEndpoint, kHandsetBulkOutEndpoint}) {
        d.insert(d.end(), {7, 5, endpoint, 2}); // bulk
        putLe16(d, kMaxPacketSize);
        d.push_back(0);
    }
    return d;
}

// --- The device side ---------------------------------------------------------------------------
//
// umockdev calls the request handler on its own thread, which must never block: the handler
// only queues, reaps and cancels URBs. A thread of the device's own takes the queued URBs in
// order and runs the model, which may take its time (pacing) or never answer (stall faults)
// until the session ends. Neither thread holds the device's mutex while inside the model.

struct EmulatedHandset::Device {
    Device(UMockdevTestbed* testbed, std::shared_ptr<HandsetModel> model, std::string sysfsPath)
        : testbed_(testbed), model_(std::move(model)), sysfsPath_(std::move(sysfsPath)),
          handler_(umockdev_ioctl_base_new())
    {
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&Device::onIoctl), this);
        g_signal_connect(handler_, "client-vanished", G_CALLBACK(&Device::onVanished), this);
        thread_ = std::thread([this] { run(); });
    }

    ~Device()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            endSession();
        }
        wake_.notify_all();
        thread_.join();
        g_signal_handlers_disconnect_by_data(handler_, this);
        g_object_unref(handler_);
    }

    UMockdevIoctlBase* handler() const { return handler_; }

    // The device leaves the bus first and only then fails what is in flight, so that whoever
    // sees a transfer fail no longer finds the device. Called without the mutex.
    void goAway()
    {
        {
            std::lock_guard lock(mutex_);
            if (leaving_)
                return;
            leaving_ = true;
        }
        leaveBus();
        std::lock_guard lock(mutex_);
        failEverythingInFlight();
    }

    UMockdevTestbed* testbed_;
    std::shared_ptr<HandsetModel> model_;
    std::string sysfsPath_;
    UMockdevIoctlBase* handler_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool leaving_ = false;
    bool gone_ = false;
    UMockdevIoctlClient* claimedBy_ = nullptr; // compared only, never used
    HandsetModel::SessionId session_ = 0;
    std::deque<UrbPtr> incoming_;  // submitted, not yet taken by the device thread
    UrbPtr current_;               // the one the device thread is working on
    std::deque<UrbPtr> waitingIn_; // bulk IN URBs waiting for response bytes
    struct Completion {
        UrbPtr urb;
        int status;
        int actualLength;
    };
    std::deque<Completion> completed_;   // ready to be reaped
    std::optional<std::uint8_t> status_; // answered to the last block, not yet asked for
    std::vector<std::uint8_t> inBytes_;  // the response being sent on the IN endpoint
    std::size_t inOffset_ = 0;

    std::vector<UrbRecord> records_;
    int claims_ = 0;
    std::size_t discards_ = 0;

    // --- Request handler (umockdev's thread) --------------------------------------------------

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<Device*>(self)->handle(client);
        return TRUE;
    }

    static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<Device*>(self)->vanished(client);
    }

    void handle(UMockdevIoctlClient* client)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard lock(mutex_);
        int error = 0;
        switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            DataRef caps = resolve(arg, 0, sizeof(std::uint32_t));
            // Bulk continuation makes libusb split large transfers into several URBs, as it
            // does on current kernels.
            const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            if (caps)
                writeAt(*caps, 0, value);
            error = caps ? 0 : EFAULT;
            break;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: {
            // Both start with the interface number.
            DataRef number = resolve(arg, 0, sizeof(unsigned int));
            error = number ? claim(client, readAt<unsigned int>(*number, 0)) : EFAULT;
            break;
        }
        case USBDEVFS_RELEASEINTERFACE:
            error = release(client);
            break;
        case USBDEVFS_GETDRIVER:
            error = gone_ ? ENODEV : ENODATA; // no kernel driver on the interface
            break;
        case USBDEVFS_SUBMITURB:
            error = submit(arg);
            break;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            error = reap(arg);
            break;
        case USBDEVFS_DISCARDURB:
            error = discard(arg);
            break;
        default:
            error = gone_ ? ENODEV : ENOTTY;
            break;
        }
        umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
    }

    int claim(UMockdevIoctlClient* client, unsigned int interface)
    {
        if (gone_)
            return ENODEV;
        if (interface != kHandsetInterfaceNumber)
            return ENOENT;
        if (claimedBy_ == client)
            return 0;
        if (claimedBy_)
            return EBUSY;
        const auto session = model_->plugIn();
        if (session == 0)
            return ENODEV;
        claimedBy_ = client;
        session_ = session;
        ++claims_;
        return 0;
    }

    int release(UMockdevIoctlClient* client)
    {
        if (claimedBy_ != client)
            return EINVAL;
        claimedBy_ = nullptr;
        endSession();
        return gone_ ? ENODEV : 0;
    }

    void vanished(UMockdevIoctlClient* client)
    {
        std::lock_guard lock(mutex_);
        if (claimedBy_ != client)
            return;
        claimedBy_ = nullptr;
        endSession();
        // Its URBs went with the file.
        for (auto* queue : {&incoming_, &waitingIn_})
            for (const UrbPtr& urb : *queue)
                urb->done = true;
        incoming_.clear();
        waitingIn_.clear();
        if (current_)
            current_->done = true;
        completed_.clear();
    }

    // Ends the model's session: a stalled model call returns, and whatever the session was
    // sending is forgotten.
    void endSession()
    {
        if (session_ != 0)
            model_->unplug(session_);
        session_ = 0;
        status_.reset();
        inBytes_.clear();
        inOffset_ = 0;
    }

    int submit(UMockdevIoctlData* arg)
    {
        if (gone_)
            return ENODEV;
        DataRef fields = resolve(arg, 0, sizeof(usbdevfs_urb));
        if (!fields)
            return EFAULT;
        auto urb = std::make_shared<Urb>();
        urb->type = readAt<unsigned char>(*fields, offsetof(usbdevfs_urb, type));
        urb->endpoint = readAt<unsigned char>(*fields, offsetof(usbdevfs_urb, endpoint));
        urb->flags = readAt<unsigned int>(*fields, offsetof(usbdevfs_urb, flags));
        urb->length = readAt<int>(*fields, offsetof(usbdevfs_urb, buffer_length));
        urb->address = fields->client_addr;

        UrbRecord record;
        if (urb->isControl() && urb->endpoint == 0 && urb->length >= static_cast<int>(kSetupPacketSize))
            record.kind = UrbRecord::Control;
        else if (urb->isBulkIn())
            record.kind = UrbRecord::BulkIn;
        else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kHandsetBulkOutEndpoint)
            record.kind = UrbRecord::BulkOut;
        else
            return urb->length < 0 ? EINVAL : ENOENT; // no such endpoint on this device
        if (urb->length < 0)
            return EINVAL;
        if (urb->length > 0) {
            urb->buffer = resolve(fields.get(), offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(urb->length));
            if (!urb->buffer)
                return EFAULT;
        }
        urb->fields = std::move(fields);
        record.length = urb->length;
        record.continuation = (urb->flags & USBDEVFS_URB_BULK_CONTINUATION) != 0;
        records_.push_back(record);

        incoming_.push_back(std::move(urb));
        wake_.notify_all();
        return 0;
    }

    int reap(UMockdevIoctlData* arg)
    {
        if (completed_.empty())
            return gone_ ? ENODEV : EAGAIN;
        Completion done = std::move(completed_.front());
        completed_.pop_front();
        writeAt(*done.urb->fields, offsetof(usbdevfs_urb, status), done.status);
        writeAt(*done.urb->fields, offsetof(usbdevfs_urb, actual_length), done.actualLength);
        DataRef pointer = resolve(arg, 0, sizeof(void*));
        if (!pointer || !umockdev_ioctl_data_set_ptr(pointer.get(), 0, done.urb->fields.get()))
            return EFAULT;
        return 0;
    }

    int discard(UMockdevIoctlData* arg)
    {
        if (arg->data_len < static_cast<int>(sizeof(gulong)))
            return EINVAL;
        const gulong address = readAt<gulong>(*arg, 0);
        auto matches = [address](const UrbPtr& urb) { return urb->address == address; };
        for (auto* queue : {&incoming_, &waitingIn_}) {
            auto it = std::find_if(queue->begin(), queue->end(), matches);
            if (it != queue->end()) {
                UrbPtr urb = *it;
                queue->erase(it);
                complete(urb, -ENOENT, 0);
                ++discards_;
                return 0;
            }
        }
        if (current_ && matches(current_) && !current_->done) {
            complete(current_, -ENOENT, 0);
            ++discards_;
            return 0;
        }
        return EINVAL; // already completed
    }

    // --- Completion and unplugging (mutex held) -----------------------------------------------

    void complete(const UrbPtr& urb, int status, int actualLength)
    {
        if (urb->done)
            return;
        urb->done = true;
        completed_.push_back({urb, status, actualLength});
    }

    void failEverythingInFlight()
    {
        gone_ = true;
        for (auto* queue : {&incoming_, &waitingIn_}) {
            for (const UrbPtr& urb : *queue)
                complete(urb, -ESHUTDOWN, 0);
            queue->clear();
        }
        if (current_)
            complete(current_, -ESHUTDOWN, 0);
        current_.reset();
        endSession();
    }

    // The node stays for the file still open on it, as the kernel keeps it; the device leaves
    // sysfs, so no later enumeration finds it. Without the mutex: umockdev's thread may be
    // waiting for it in the request handler.
    void leaveBus()
    {
        umockdev_testbed_uevent(testbed_, sysfsPath_.c_str(), "remove");
        gchar* sysDir = umockdev_testbed_get_sys_dir(testbed_);
        std::error_code ignored;
        std::filesystem::remove_all(std::string(sysDir) + sysfsPath_.substr(std::strlen("/sys")), ignored);
        g_free(sysDir);
    }

    // --- The device thread ---------------------------------------------------------------------

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
            if (stopping_)
                return;
            UrbPtr urb = std::move(incoming_.front());
            incoming_.pop_front();
            if (urb->isBulkIn())
                waitingIn_.push_back(std::move(urb));
            else
                work(lock, urb);
            serveWaitingReads(lock);
            if (!model_->present() && !leaving_) { // the handset dropped off
                lock.unlock();
                goAway();
                lock.lock();
            }
        }
    }

    void work(std::unique_lock<std::mutex>& lock, const UrbPtr& urb)
    {
        current_ = urb;
        Outcome outcome = urb->isControl() ? control(lock, *urb) : bulkOut(lock, *urb);
        if (outcome.status != 0 && !model_->present())
            return; // it fails with the device, once that has left the bus
        current_.reset();
        if (!urb->done && !outcome.data.empty())
            std::copy(outcome.data.begin(), outcome.data.end(), urb->bytes() + kSetupPacketSize);
        complete(urb, outcome.status, outcome.actualLength);
    }

    Outcome control(std::unique_lock<std::mutex>& lock, const Urb& urb)
    {
        const Setup setup = setupOf(urb);
        const bool toInterface = setup.value == 0 && setup.index == kHandsetInterfaceNumber;
        if (setup.requestType == kStatusRequestType && setup.request == kStatusRequest && toInterface &&
            setup.length >= 1) {
            if (!status_) { // nothing was asked
                model_->reportViolation(
                    session_, Breach{ProtocolRule::StatusWithoutRequest, "no control write before it"}, "control pipe");
                return stall();
            }
            const std::uint8_t status = *status_;
            status_.reset();
            return Outcome{0, 1, {status}};
        }
        if (setup.requestType != kBlockRequestType || setup.request != kBlockRequest || !toInterface ||
            setup.length != kControlRequestSize ||
            urb.length < static_cast<int>(kSetupPacketSize + kControlRequestSize))
            return stall();

        std::array<std::uint8_t, kControlRequestSize> block{};
        std::copy_n(urb.bytes() + kSetupPacketSize, block.size(), block.begin());
        if (status_) { // the status of the last request was never read: the handset takes no new one
            status_.reset();
            model_->reportViolation(session_, Breach{ProtocolRule::StatusNotRead, "a control write before it"},
                                    "control pipe");
            return stall();
        }
        const auto session = session_;
        std::uint8_t status = STATUS_NOT_READY;
        lock.unlock();
        const bool ok = model_->control(session, block, status);
        lock.lock();
        if (!ok)
            return stall();
        status_ = status;
        return Outcome{0, static_cast<int>(kControlRequestSize), {}};
    }

    Outcome bulkOut(std::unique_lock<std::mutex>& lock, const Urb& urb)
    {
        const std::vector<std::uint8_t> bytes(urb.bytes(), urb.bytes() + urb.length);
        const auto session = session_;
        std::size_t written = 0;
        lock.unlock();
        const bool ok = model_->write(session, bytes, written);
        lock.lock();
        const int actual = static_cast<int>(written);
        return Outcome{ok ? 0 : -EPIPE, actual, {}};
    }

    // Fills waiting IN URBs from the model's responses, in order. A response that ends inside
    // a URB ends it short; the later pieces of the same split transfer are then given back
    // unfilled, as the kernel does for bulk continuation.
    void serveWaitingReads(std::unique_lock<std::mutex>& lock)
    {
        while (!waitingIn_.empty() && !gone_ && !stopping_) {
            if (inOffset_ >= inBytes_.size()) {
                const auto session = session_;
                if (session == 0)
                    return;
                // An IN transfer waits for a response; asking for one that is not there is no read.
                lock.unlock();
                const bool queued = model_->responseQueued(session);
                lock.lock();
                if (!queued || session != session_)
                    return;
                std::vector<std::uint8_t> block(kReadBlockSize);
                std::size_t got = 0;
                lock.unlock();
                const bool ok = model_->read(session, block, got);
                lock.lock();
                if (!ok || got == 0 || session != session_)
                    return; // nothing queued yet: the URBs wait
                block.resize(got);
                inBytes_ = std::move(block);
                inOffset_ = 0;
                continue;
            }
            UrbPtr urb = std::move(waitingIn_.front());
            waitingIn_.pop_front();
            const std::size_t n = std::min(static_cast<std::size_t>(urb->length), inBytes_.size() - inOffset_);
            std::copy_n(inBytes_.begin() + static_cast<std::ptrdiff_t>(inOffset_), n, urb->bytes());
            inOffset_ += n;
            const bool isShort = n < static_cast<std::size_t>(urb->length);
            complete(urb, isShort && (urb->flags & USBDEVFS_URB_SHORT_NOT_OK) ? -EREMOTEIO : 0, static_cast<int>(n));
            while (isShort && !waitingIn_.empty() && (waitingIn_.front()->flags & USBDEVFS_URB_BULK_CONTINUATION)) {
                complete(waitingIn_.front(), -EREMOTEIO, 0);
                waitingIn_.pop_front();
            }
        }
    }
};

// --- EmulatedHandset -------------------------------------------------------------------------

EmulatedHandset::EmulatedHandset(UMockdevTestbed* testbed, std::shared_ptr<HandsetModel> model, UsbPlace place)
    : testbed_(testbed), sysfsPath_(sysfsPathOf(place)), place_(place), model_(std::move(model)),
      device_(std::make_unique<Device>(testbed, model_, sysfsPath_))
{
    GError* error = nullptr;
    attached_ = umockdev_testbed_attach_ioctl(testbed, deviceNodeOf(place).c_str(), device_->handler(), &error);
    if (error)
        g_error_free(error);
    if (attached_) {
        const std::string record = deviceRecord(place, kHandsetVendorId, kHandsetProductId);
        attached_ = umockdev_testbed_add_from_string(testbed, record.c_str(), &error);
        if (error)
            g_error_free(error);
    }
}

EmulatedHandset::~EmulatedHandset() = default;

std::string EmulatedHandset::interfacePath() const
{
    const std::array<std::uint8_t, 1> ports = {place_.port};
    return libusbInterfacePath(kBusNumber, ports, place_.address);
}

void EmulatedHandset::unplug()
{
    device_->goAway();
}

void EmulatedHandset::denyAccess()
{
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::filesystem::permissions(std::string(root) + deviceNodeOf(place_), std::filesystem::perms::none);
    g_free(root);
}

bool EmulatedHandset::gone() const
{
    std::lock_guard lock(device_->mutex_);
    return device_->gone_;
}

std::vector<UrbRecord> EmulatedHandset::urbs() const
{
    std::lock_guard lock(device_->mutex_);
    return device_->records_;
}

std::size_t EmulatedHandset::waitingInUrbs() const
{
    std::lock_guard lock(device_->mutex_);
    return device_->waitingIn_.size();
}

int EmulatedHandset::claims() const
{
    std::lock_guard lock(device_->mutex_);
    return device_->claims_;
}

bool EmulatedHandset::claimed() const
{
    std::lock_guard lock(device_->mutex_);
    return device_->claimedBy_ != nullptr;
}

std::size_t EmulatedHandset::discards() const
{
    std::lock_guard lock(device_->mutex_);
    return device_->discards_;
}

// --- UsbTestbed ------------------------------------------------------------------------------

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new())
{
    gchar* sysDir = umockdev_testbed_get_sys_dir(testbed_);
    const std::string name = "quor-emulation-probe-" + std::to_string(::getpid());
    std::ofstream(std::string(sysDir) + "/" + name) << "1";
    probe_ = "/sys/" + name;
    g_free(sysDir);
}

UsbTestbed::~UsbTestbed()
{
    handsets_.clear(); // their threads end before the testbed goes
    g_object_unref(testbed_);
}

void UsbTestbed::shareWithOtherUsers()
{
    namespace fs = std::filesystem;
    gchar* rootDir = umockdev_testbed_get_root_dir(testbed_);
    const fs::path root(rootDir);
    g_free(rootDir);
    const auto readable = fs::perms::group_read | fs::perms::others_read;
    const auto traversable = readable | fs::perms::group_exec | fs::perms::others_exec;
    std::error_code ignored;
    // The preload makes its udev monitors sockets in the testbed's root, as /tmp is shared.
    fs::permissions(root, traversable | fs::perms::group_write | fs::perms::others_write | fs::perms::sticky_bit,
                    fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), traversable, fs::perm_options::add, ignored);
        else if (it->is_regular_file(ignored) && it->path().string().find("/dev/") == std::string::npos)
            fs::permissions(it->path(), readable, fs::perm_options::add, ignored);
        else if (it->is_socket(ignored)) // the preload reaches a node's request handler through it
            fs::permissions(it->path(), readable | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::add, ignored);
    }
}

bool UsbTestbed::emulating() const
{
    return ::access(probe_.c_str(), F_OK) == 0;
}

EmulatedHandset& UsbTestbed::addHandset(std::shared_ptr<HandsetModel> model, UsbPlace place)
{
    handsets_.push_back(std::make_unique<EmulatedHandset>(testbed_, std::move(model), place));
    return *handsets_.back();
}

void UsbTestbed::addOtherDevice(UsbPlace place, std::uint16_t vendor, std::uint16_t product)
{
    const std::string record = deviceRecord(place, vendor, product);
    umockdev_testbed_add_from_string(testbed_, record.c_str(), nullptr);
}

} // namespace quor::test
