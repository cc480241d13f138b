#include "app/DialogJobWindow.h"

#include <QCoreApplication>

#include <utility>

namespace quor {

JobEvent::JobEvent(JobMessage message_, std::uint64_t run_)
    : QEvent(static_cast<QEvent::Type>(message_.message)), message(std::move(message_)), run(run_)
{
}

DialogJobWindow::DialogJobWindow(QObject* receiver) : receiver_(receiver) {}

bool DialogJobWindow::exists() const
{
    std::lock_guard lock(mutex_);
    return receiver_ != nullptr;
}

bool DialogJobWindow::deliver(JobMessage message)
{
    std::lock_guard lock(mutex_);
    if (!receiver_)
        return false;
    // postEvent takes ownership and never waits for the window thread.
    QCoreApplication::postEvent(receiver_, new JobEvent(std::move(message), run_));
    return true;
}

void DialogJobWindow::beginRun(std::uint64_t run)
{
    std::lock_guard lock(mutex_);
    run_ = run;
}

void DialogJobWindow::detach()
{
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

} // namespace quor
