#include "app/DialogJobWindow.h"

#include <QCoreApplication>

#include <utility>

namespace quor {

DialogJobWindow::DialogJobWindow(QObject* receiver) : receiver_(receiver) {}

bool DialogJobWindow::exists() const
{
    std::lock_guard lock(mutex_);
    return receiver_ != nullptr;
}

void DialogJobWindow::wakeLocked()
{
    // postEvent takes ownership and never waits for the window thread.
    QCoreApplication::postEvent(receiver_, new QEvent(kJobMessagesEvent));
}

bool DialogJobWindow::deliver(JobMessage message)
{
    std::lock_guard lock(mutex_);
    if (!receiver_)
        return false;
    if (queue_.push(std::move(message)))
        wakeLocked();
    return true;
}

std::deque<JobMessage> DialogJobWindow::take(std::size_t limit)
{
    std::deque<JobMessage> batch = queue_.take(limit);
    std::lock_guard lock(mutex_);
    // A push that finds the queue empty wakes the receiver itself; one that finds the rest
    // of this batch does not.
    if (receiver_ && !queue_.empty())
        wakeLocked();
    return batch;
}

void DialogJobWindow::clear()
{
    queue_.clear();
}

void DialogJobWindow::detach()
{
    {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }
    queue_.clear();
}

} // namespace quor
