#include "link/HandsetArrivals.h"

#include "link/Protocol.h"
#include "link/SocketWire.h"

#include <libusb.h>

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

int LIBUSB_CALL onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* arrivals)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(*static_cast<int*>(arrivals), &one, sizeof one);
    return 0; // stay registered
}

void addToEpoll(int epollFd, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
}

} // namespace

HandsetArrivals::HandsetArrivals() : HandsetArrivals(socketwire::handsetSocketDirectory()) {}

HandsetArrivals::HandsetArrivals(const std::filesystem::path& socketFolder) : folder_(socketFolder)
{
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (epollFd_ < 0 || eventFd_ < 0 || inotifyFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "watching for handsets");
    addToEpoll(epollFd_, eventFd_);
    addToEpoll(epollFd_, inotifyFd_);
    watchFolder();
    watchUsb();
}

HandsetArrivals::~HandsetArrivals()
{
    stopping_ = true;
    if (usb_) {
        if (hotplugHandle_)
            libusb_hotplug_deregister_callback(usb_, hotplugHandle_); // wakes the event thread
        if (usbEvents_.joinable())
            usbEvents_.join();
        libusb_exit(usb_);
    }
    ::close(inotifyFd_);
    ::close(eventFd_);
    ::close(epollFd_);
}

void HandsetArrivals::watchFolder()
{
    // The folder appears with the first simulator program; until then the station's regular
    // look finds it.
    if (folderWatched_)
        return;
    const int watch = ::inotify_add_watch(inotifyFd_, folder_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_ATTRIB);
    folderWatched_ = watch >= 0;
}

void HandsetArrivals::watchUsb()
{
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) || libusb_init(&usb_) != LIBUSB_SUCCESS) {
        usb_ = nullptr;
        return;
    }
    const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    if (libusb_hotplug_register_callback(usb_, static_cast<libusb_hotplug_event>(events), LIBUSB_HOTPLUG_NO_FLAGS,
                                         kHandsetVendorId, kHandsetProductId, LIBUSB_HOTPLUG_MATCH_ANY, onHotplug,
                                         &eventFd_, &hotplugHandle_) != LIBUSB_SUCCESS) {
        hotplugHandle_ = 0;
        return;
    }
    usbEvents_ = std::thread([this] {
        while (!stopping_) {
            timeval wait{0, kEventWaitMicroseconds};
            libusb_handle_events_timeout_completed(usb_, &wait, nullptr);
        }
    });
}

void HandsetArrivals::drain()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(eventFd_, &count, sizeof count);
    alignas(inotify_event) char events[4096];
    while (::read(inotifyFd_, events, sizeof events) > 0) {
    }
    watchFolder();
}

} // namespace quor
