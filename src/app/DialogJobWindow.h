#pragma once
// The window as the worker sees it. Messages wait in a queue where progress reports merge
// while the dialog is behind, and the dialog is woken by one posted event for everything
// queued until it takes them. It takes them in bounded batches and comes back for the rest
// through the event queue, after whatever the operator did meanwhile (Abort among it): a
// handset that makes the worker report without pause can neither grow the program's memory
// nor hold the window. A synchronous report's sender is released when its message is
// destroyed, that is once the dialog has handled (or dropped) it.

#include "job/JobMessageQueue.h"
#include "job/JobWindow.h"

#include <QEvent>

#include <cstddef>
#include <deque>
#include <mutex>

class QObject;

namespace quor {

// Posted to the receiver when messages wait.
inline const QEvent::Type kJobMessagesEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class DialogJobWindow : public JobWindow {
public:
    explicit DialogJobWindow(QObject* receiver);

    bool exists() const override;
    bool deliver(JobMessage message) override;

    // Up to `limit` of the oldest waiting messages, in order. While more wait, the receiver is
    // woken again, behind the events already posted to it.
    std::deque<JobMessage> take(std::size_t limit);
    // Drops every waiting message; their senders are released.
    void clear();
    // After this, the window no longer exists for any worker; what waited is dropped.
    void detach();

private:
    void wakeLocked();

    mutable std::mutex mutex_; // guards receiver_; held while waking it
    QObject* receiver_;
    JobMessageQueue queue_;
};

} // namespace quor
