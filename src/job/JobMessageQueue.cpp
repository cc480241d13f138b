/*
 * Holds the worker's messages in a mutex-guarded deque that the front-end drains in order. push
 * appends a message, or, when the new message and the newest waiting one are both posted progress
 * reports of one run, copies its value over the waiting one; the return value tells whether the
 * queue was empty. take moves out a prefix of the queue, and clear swaps the whole deque out under
 * the lock.
 */
#include "job/JobMessageQueue.h"

#include <iterator>
#include <utility>

namespace quor {

namespace {

bool isPostedProgress(const JobMessage& message)
{
    // A report whose reply is awaited has a sender blocked on it, so it is never merged on either
    // side.
    return message.message == WM_JOB_REPORT && message.kind == REPORT_PROGRESS && !message.reply.awaited();
}

} // namespace

bool mergesInto(const JobMessage& later, const JobMessage& waiting)
{
    return isPostedProgress(later) && isPostedProgress(waiting) && later.run == waiting.run;
}

bool JobMessageQueue::push(JobMessage message)
{
    std::lock_guard lock(mutex_);
    const bool wasEmpty = messages_.empty();
    // Only the back is compared, so a progress report queued behind a status text stays where it
    // is.
    if (!wasEmpty && mergesInto(message, messages_.back()))
        messages_.back().value = message.value;
    else
        messages_.push_back(std::move(message));
    return wasEmpty;
}

std::deque<JobMessage> JobMessageQueue::take(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    if (limit >= messages_.size())
        return std::exchange(messages_, {});
    const auto end = messages_.begin() + static_cast<std::ptrdiff_t>(limit);
    std::deque<JobMessage> batch(std::make_move_iterator(messages_.begin()), std::make_move_iterator(end));
    messages_.erase(messages_.begin(), end);
    return batch;
}

std::size_t JobMessageQueue::size() const
{
    std::lock_guard lock(mutex_);
    return messages_.size();
}

bool JobMessageQueue::empty() const
{
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

void JobMessageQueue::clear()
{
    std::deque<JobMessage> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(messages_);
    }
    // Destroyed here, outside the lock: releasing a sender must not wait on this queue.
}

} // namespace quor
