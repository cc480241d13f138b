#pragma once
// Ctrl-C as something the main thread reads, never as a handler that runs in the middle of
// whatever a thread was doing: SIGINT is blocked (for this thread and every thread started
// after it) and arrives on a descriptor instead.

namespace quor {

class InterruptSignal {
  public:
    // Blocks SIGINT; create it before any thread is started.
    InterruptSignal();
    // Drops a pending SIGINT and unblocks SIGINT again.
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Readable while a SIGINT is pending.
    int fd() const { return fd_; }
    // Consumes the pending SIGINT; true when there was one.
    bool take();

  private:
    int fd_ = -1;
    bool blocked_ = false;
};

} // namespace quor
