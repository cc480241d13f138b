#pragma once
// quordl's window: the worker hands its messages over from its own thread; the main thread
// waits on wakeFd(), takes them in order and handles them.

#include "job/JobWindow.h"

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

    // Readable while messages wait.
    int wakeFd() const { return wakeFd_; }
    // Every waiting message, in the order delivered.
    std::deque<JobMessage> takeMessages();

  private:
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::deque<JobMessage> messages_;
};

} // namespace quor
