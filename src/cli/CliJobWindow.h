#pragma once
// quordl's window: the worker hands its messages over from its own thread; the main thread
// waits on wakeFd(), takes them in order and handles them.

#include "job/JobWindow.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace quor {

// quordl's own message beside the job's: a line of the link's debug trace, queued with the
// reports so that it is printed where it happened and never through the progress line.
inline constexpr int kLinkTraceMessage = 0x14FF;

class CliJobWindow : public JobWindow {
  public:
    CliJobWindow();
    ~CliJobWindow() override;
    CliJobWindow(const CliJobWindow&) = delete;
    CliJobWindow& operator=(const CliJobWindow&) = delete;

    // Attached for as long as it lives.
    bool exists() const override { return true; }
    // Queues the message and wakes the main thread; never blocks.
    bool deliver(JobMessage message) override;

    // A message with its place in the order of delivery (from 0).
    struct Delivered {
        std::uint64_t sequence = 0;
        JobMessage message;
    };

    // Readable while messages wait.
    int wakeFd() const { return wakeFd_; }
    // Every waiting message, in the order delivered.
    std::deque<Delivered> takeMessages();
    // The sequence number the next message will get.
    std::uint64_t nextSequence();

  private:
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::deque<Delivered> messages_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace quor
