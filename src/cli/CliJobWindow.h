#pragma once
// quordl's window: the worker hands its messages over from its own thread; the main thread
// waits on wakeFd(), takes them in order, a bounded batch at a time, and handles them. While
// the main thread is behind (a slow reader of standard output holds it in a write), progress
// reports merge into the one waiting, so what waits stays small whatever the handset makes the
// worker report.

#include "base/UniqueFd.h"
#include "job/JobMessageQueue.h"
#include "job/JobWindow.h"

#include <cstddef>
#include <deque>

namespace quor {

// quordl's own messages beside the job's. A line of the link's debug trace, queued with the
// reports so that it is printed where it happened and never through the progress line.
inline constexpr int kLinkTraceMessage = 0x14FF;
// Put in by the main thread where it asked the job to abort or stop (value: the number of
// the request, from 1): what the worker delivered after it came after the request.
inline constexpr int kStopRequestMessage = 0x14FE;

class CliJobWindow : public JobWindow {
public:
    CliJobWindow();
    ~CliJobWindow() override;
    CliJobWindow(const CliJobWindow&) = delete;
    CliJobWindow& operator=(const CliJobWindow&) = delete;

    // Attached for as long as it lives.
    bool exists() const override { return true; }
    // Queues the message (or merges it) and wakes the main thread; never blocks.
    bool deliver(JobMessage message) override;

    // Readable while messages wait.
    int wakeFd() const { return wakeFd_.get(); }
    // Up to `limit` of the oldest waiting messages, in the order delivered. The descriptor
    // stays readable while more wait.
    std::deque<JobMessage> takeMessages(std::size_t limit);
    bool empty() const { return queue_.empty(); }
    // Marks the place of the main thread's request number `request` among the messages.
    void markStopRequest(int request);

private:
    void wake();

    UniqueFd wakeFd_;
    JobMessageQueue queue_;
};

} // namespace quor
