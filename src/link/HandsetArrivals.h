#pragma once
// Word that a handset may have come or gone, as a descriptor a main loop waits on: libusb's
// hot-plug events for real handsets (where libusb has them), and changes in the folder where
// quor-handset-sim programs put their sockets. It only says "look again": the station lists
// the handsets itself, so a missed or extra event costs a look at most.

#include "base/UniqueFd.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace quor {

class LibusbContext;
class HotplugRegistration;

class HandsetArrivals {
public:
    // Watches `socketFolder` (the simulators' folder by default) and the USB bus. Create it
    // after the signals are blocked: it starts a thread.
    HandsetArrivals();
    explicit HandsetArrivals(const std::filesystem::path& socketFolder);
    ~HandsetArrivals();
    HandsetArrivals(const HandsetArrivals&) = delete;
    HandsetArrivals& operator=(const HandsetArrivals&) = delete;

    // Readable when something changed since the last drain().
    int fd() const { return epoll_.get(); }
    void drain();

private:
    void watchFolder();
    void watchUsb();
    void stopUsbEvents();

    std::filesystem::path folder_;
    UniqueFd epoll_;
    UniqueFd event_; // raised by the hot-plug callback
    UniqueFd inotify_;
    bool folderWatched_ = false;
    // The watch's own libusb context and its callback, for the watch's whole life.
    std::shared_ptr<LibusbContext> usb_;
    std::unique_ptr<HotplugRegistration> hotplug_;
    std::atomic<bool> stopping_{false};
    std::thread usbEvents_;
};

} // namespace quor
