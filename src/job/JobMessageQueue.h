#pragma once
// A front-end's inbox for the worker's messages, taken on the front-end's own thread. While
// the front-end is behind, progress reports merge: a progress report that finds the newest
// waiting message to be a progress report of the same run takes its place, since a window
// only ever shows the latest value. So a worker that reports every sector of a fast handset
// cannot pile up reports behind a slow terminal or a busy window. Every other message keeps
// its place and order, and a sent report (its sender waits on it) is never merged away.
//
//   // worker thread, in JobWindow::deliver:
//   if (queue_.push(std::move(message)))
//       wakeTheFrontEnd();
//   // front-end thread, once woken:
//   for (JobMessage& message : queue_.take(kBatch)) handle(message);
//   if (!queue_.empty()) comeBackSoon();  // after looking at Abort / Ctrl-C

#include "job/JobWindow.h"

#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>

namespace quor {

class JobMessageQueue {
public:
    JobMessageQueue() = default;
    JobMessageQueue(const JobMessageQueue&) = delete;
    JobMessageQueue& operator=(const JobMessageQueue&) = delete;

    // Queues the message, or merges it into the waiting progress report. True when the queue
    // was empty, that is when the front-end has to be woken; one wake-up stands for everything
    // pushed until the front-end takes the messages.
    bool push(JobMessage message);

    // Up to `limit` of the oldest messages, in order. A front-end that takes bounded batches
    // looks at its own input between them, whatever the worker sends; one that leaves messages
    // behind comes back for them without another wake-up.
    std::deque<JobMessage> take(std::size_t limit = std::numeric_limits<std::size_t>::max());

    std::size_t size() const;
    bool empty() const;
    // Drops every waiting message; senders that wait on one are released.
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<JobMessage> messages_;
};

// Whether `later` may take the place of `waiting`: both posted progress reports of one run.
bool mergesInto(const JobMessage& later, const JobMessage& waiting);

} // namespace quor
