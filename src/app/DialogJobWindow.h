#pragma once
// The window as the worker sees it: every report becomes a Qt event posted to the dialog, in
// order, numbered WM_JOB_REPORT or WM_JOB_FINISHED. A synchronous report's sender is released
// when its event is destroyed, that is once the dialog has handled (or dropped) it.

#include "job/JobWindow.h"

#include <QEvent>

#include <cstdint>
#include <mutex>

class QObject;

namespace quor {

inline const QEvent::Type kJobReportEvent = static_cast<QEvent::Type>(WM_JOB_REPORT);
inline const QEvent::Type kJobFinishedEvent = static_cast<QEvent::Type>(WM_JOB_FINISHED);

class JobEvent : public QEvent {
public:
    JobEvent(JobMessage message, std::uint64_t run);

    JobMessage message;
    // The dialog's run the message was delivered in; messages of any other run are dropped.
    std::uint64_t run;
};

class DialogJobWindow : public JobWindow {
public:
    explicit DialogJobWindow(QObject* receiver);

    bool exists() const override;
    bool deliver(JobMessage message) override;

    // Messages delivered from now on belong to this run.
    void beginRun(std::uint64_t run);
    // After this, the window no longer exists for any worker.
    void detach();

private:
    mutable std::mutex mutex_;
    QObject* receiver_;
    std::uint64_t run_ = 0;
};

} // namespace quor
