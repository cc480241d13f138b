#include "app/AbortWaiter.h"

#include "engine/DownloadJob.h"

#include <QCoreApplication>

namespace quor {

void AbortWaiter::begin(DownloadJob& job)
{
    finish();
    QObject* receiver = receiver_;
    thread_ = std::thread([&job, receiver] {
        const bool acknowledged = job.requestAbort();
        // postEvent never waits for the window thread, which may be joining this thread.
        QCoreApplication::postEvent(receiver, new AbortWaitEndedEvent(acknowledged));
    });
}

void AbortWaiter::finish()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace quor
