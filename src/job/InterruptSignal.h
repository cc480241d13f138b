#pragma once
// Ctrl-C, and the requests to end that come from outside (SIGTERM from kill or a service
// manager, SIGHUP when the terminal goes away), as something the main thread reads, never as a
// handler that runs in the middle of whatever a thread was doing: the signals are blocked (for
// this thread and every thread started after it) and arrive on a descriptor instead, so that
// each of them asks the job to abort as Ctrl-C does.

#include "base/UniqueFd.h"

namespace quor {

class InterruptSignal {
public:
    // Blocks the signals; create it before any thread is started.
    InterruptSignal();
    // Drops pending signals and unblocks them again.
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Readable while a signal is pending.
    int fd() const { return fd_.get(); }
    // Consumes one pending signal; true when there was one.
    bool take();

private:
    UniqueFd fd_;
};

} // namespace quor
