#pragma once
// Word that a handset may have come or gone, as a descriptor a main loop waits on: libusb's
// hot-plug events for real handsets (where libusb has them), and changes in the folder where
// quor-handset-sim programs put their sockets. It only says "look again": the station lists
// the handsets itself, so a missed or extra event costs a look at most.

#include <atomic>
#include <filesystem>
#include <thread>

struct libusb_context;

namespace quor {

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
    int fd() const { return epollFd_; }
    void drain();

  private:
    void watchFolder();
    void watchUsb();

    std::filesystem::path folder_;
    int epollFd_ = -1;
    int eventFd_ = -1;   // raised by the hot-plug thread
    int inotifyFd_ = -1;
    bool folderWatched_ = false;
    libusb_context* usb_ = nullptr;
    int hotplugHandle_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread usbEvents_;
};

} // namespace quor
