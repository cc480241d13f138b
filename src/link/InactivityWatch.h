#pragma once
// The inactivity timeout of an opened link. A station left alone must not wait forever for a
// handset that stopped answering: when a transfer has been waiting this long with no
// transfer completing, the watch closes the link's channels, as pulling the cable would. The
// transfer in flight then fails, and so does every later one, so the job ends with the
// failure text of the step it was in.
//
// Only a transfer that waits counts: a long erase or a long upload is many transfers that
// each complete, and time the tool spends between transfers (pauses, files, the window) is
// not the handset's.

#include "link/UsbBus.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace quor {

class InactivityWatch {
public:
    explicit InactivityWatch(std::chrono::milliseconds timeout);
    ~InactivityWatch(); // stop()
    InactivityWatch(const InactivityWatch&) = delete;
    InactivityWatch& operator=(const InactivityWatch&) = delete;

    // Ends the watching; the channels it handed out keep working, unwatched. Safe from any
    // thread, any number of times.
    void stop();

    // The channel to use instead: each call on it is a watched transfer. nullptr stays nullptr.
    std::shared_ptr<UsbChannel> watch(std::shared_ptr<UsbChannel> channel);
    // Whether the watch closed the channels.
    bool tripped() const;
    std::chrono::milliseconds timeout() const { return timeout_; }

    struct State; // shared with the watched channels

private:
    void run();

    std::chrono::milliseconds timeout_;
    std::shared_ptr<State> state_;
    std::mutex stopMutex_; // one thread joins
    std::thread thread_;
};

} // namespace quor
