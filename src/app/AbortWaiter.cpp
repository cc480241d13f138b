#include "app/AbortWaiter.h"

#include "engine/DownloadJob.h"

#include <QCoreApplication>

#include <system_error>

namespace quor {

void AbortWaiter::begin(DownloadJob& job)
{
    finish();
    QObject* receiver = receiver_;
    const auto request = [&job, receiver] {
        const bool acknowledged = job.requestAbort();
        // postEvent never waits for the window thread, which may be joining this thread.
        QCoreApplication::postEvent(receiver, new AbortWaitEndedEvent(acknowledged));
    };
    try {
        thread_ = std::thread(request);
    } catch (const std::system_error&) {
        // No thread to spare: wait here, as a window without one would.
        request();
    }
}

void AbortWaiter::finish()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace quor
