#include "link/HandsetArrivals.h"

#include "link/HandsetUsb.h"
#include "link/LibusbHandles.h"
#include "link/SocketWire.h"

#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace quor {

namespace {

// How long the hot-plug thread waits in libusb before it looks whether it is to end.
constexpr long kEventWaitMicroseconds = 200'000;

int LIBUSB_CALL onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* eventFd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(static_cast<const UniqueFd*>(eventFd)->get(), &one, sizeof one);
    return 0; // stay registered
}

void addToEpoll(int epollFd, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
}

UniqueFd checked(int fd)
{
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "watching for handsets");
    return UniqueFd(fd);
}

} // namespace

// The callback that raises the event descriptor on every arrival and departure of a handset,
// registered on the context until this goes. Deregistering also wakes a thread waiting in
// libusb's event handling.
class HotplugRegistration {
public:
    static std::unique_ptr<HotplugRegistration> add(libusb_context* context, const UniqueFd& eventFd)
    {
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        libusb_hotplug_callback_handle handle = 0;
        if (libusb_hotplug_register_callback(context, static_cast<libusb_hotplug_event>(events),
                                             LIBUSB_HOTPLUG_NO_FLAGS, kHandsetVendorId, kHandsetProductId,
                                             LIBUSB_HOTPLUG_MATCH_ANY, onHotplug, const_cast<UniqueFd*>(&eventFd),
                                             &handle) != LIBUSB_SUCCESS)
            return nullptr;
        return std::unique_ptr<HotplugRegistration>(new HotplugRegistration(context, handle));
    }
    ~HotplugRegistration() { libusb_hotplug_deregister_callback(context_, handle_); }
    HotplugRegistration(const HotplugRegistration&) = delete;
    HotplugRegistration& operator=(const HotplugRegistration&) = delete;

private:
    HotplugRegistration(libusb_context* context, libusb_hotplug_callback_handle handle)
        : context_(context), handle_(handle)
    {
    }

    libusb_context* context_;
    libusb_hotplug_callback_handle handle_;
};

HandsetArrivals::HandsetArrivals() : HandsetArrivals(socketwire::handsetSocketDirectory()) {}

// Every handle is owned by a member, so whatever fails part-way is released by the members
// already made.
HandsetArrivals::HandsetArrivals(const std::filesystem::path& socketFolder)
    : folder_(socketFolder), epoll_(checked(::epoll_create1(EPOLL_CLOEXEC))),
      event_(checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))),
      inotify_(checked(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)))
{
    addToEpoll(epoll_.get(), event_.get());
    addToEpoll(epoll_.get(), inotify_.get());
    watchFolder();
    watchUsb();
}

HandsetArrivals::~HandsetArrivals()
{
    stopUsbEvents();
}

void HandsetArrivals::stopUsbEvents()
{
    stopping_ = true;
    hotplug_.reset(); // wakes the event thread
    if (usbEvents_.joinable())
        usbEvents_.join();
}

void HandsetArrivals::watchFolder()
{
    // The folder appears with the first simulator program; until then the station's regular
    // look finds it.
    if (folderWatched_)
        return;
    const int watch =
        ::inotify_add_watch(inotify_.get(), folder_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_ATTRIB);
    folderWatched_ = watch >= 0;
}

void HandsetArrivals::watchUsb()
{
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return;
    usb_ = LibusbContext::start();
    if (!usb_)
        return;
    hotplug_ = HotplugRegistration::add(usb_->get(), event_);
    if (!hotplug_)
        return;
    usbEvents_ = std::thread([this] {
        while (!stopping_) {
            timeval wait{0, kEventWaitMicroseconds};
            libusb_handle_events_timeout_completed(usb_->get(), &wait, nullptr);
        }
    });
}

void HandsetArrivals::drain()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(event_.get(), &count, sizeof count);
    alignas(inotify_event) char events[4096];
    while (::read(inotify_.get(), events, sizeof events) > 0) {
    }
    watchFolder();
}

} // namespace quor
