#pragma once
// The abort handshake without a frozen window. Asking the worker to abort means waiting for its
// acknowledgement (up to the job's abort wait, then stopping it); that wait runs on a thread of
// its own while the window goes on painting and handling the worker's reports, and its end
// comes back to the window as an event.

#include <QEvent>

#include <thread>

class QObject;

namespace quor {

class DownloadJob;

inline const QEvent::Type kAbortWaitEndedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class AbortWaitEndedEvent : public QEvent {
public:
    explicit AbortWaitEndedEvent(bool acknowledged) : QEvent(kAbortWaitEndedEvent), acknowledged(acknowledged) {}

    // True when the worker saw the request and ends by itself; false when it had to be stopped.
    const bool acknowledged;
};

class AbortWaiter {
public:
    explicit AbortWaiter(QObject* receiver) : receiver_(receiver) {}
    ~AbortWaiter() { finish(); }

    AbortWaiter(const AbortWaiter&) = delete;
    AbortWaiter& operator=(const AbortWaiter&) = delete;

    // Starts the job's abort request. Until finish() has returned, nothing else may touch the
    // job: the request may end by stopping it.
    void begin(DownloadJob& job);
    bool waiting() const { return thread_.joinable(); }
    // Waits for the request to end (it is bounded by the job's abort and stop waits).
    void finish();

private:
    QObject* receiver_;
    std::thread thread_;
};

} // namespace quor
