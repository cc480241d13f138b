#pragma once
// The job as the main window shows it, without a widget of its own: whether a job runs or is
// being aborted, the elapsed-time counter since Start, and the worker's messages turned into
// the window's texts, bar, buttons and outcome mark. While an abort waits for the worker, the
// status line says so and the worker's last status is held back; it is shown if the job then
// ends otherwise than aborted. The window lends its controls through Window (a test lends a
// recording one), and owns the job itself.

#include "job/JobWindow.h"
#include "link/OpenFailure.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor {

// What the link knows beyond the job's texts, for the status line's tip.
struct LinkTrouble {
    OpenFailure openFailure; // why the handset did not open
    bool timedOut = false;   // it was given up for not answering
    int timeoutSeconds = 0;  // after this long (the settings' inactivity timeout)
};

class JobPresenter : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The window's controls for the job, and what the window knows beyond them.
    class Window {
    public:
        virtual QString statusText() const = 0;
        virtual void setStatusText(const QString& text) = 0;
        virtual void clearStatus() = 0;
        virtual QString statusHint() const = 0;
        virtual void setStatusHint(const QString& hint) = 0;
        // The bar's range: 0 to 100, or 0 to 0 for a bar that moves without a value.
        virtual void setProgressRange(int minimum, int maximum) = 0;
        virtual void setProgress(int percent) = 0;
        virtual void setElapsedText(const QString& text) = 0;
        virtual void setStartButton(const QString& caption, bool enabled) = 0;
        virtual void setFlashInfoAvailable(bool available) = 0;
        virtual void storeFlashInfo(const std::string& text) = 0;
        virtual void setNandInfo(const QString& text) = 0;
        virtual void setOutcome(JobOutcome outcome, const std::vector<std::string>& warnings) = 0;
        virtual void clearOutcome() = 0;
        // The wait for the worker's answer to Abort is still under way.
        virtual bool abortWaitOngoing() const = 0;
        virtual LinkTrouble linkTrouble() const = 0;

    protected:
        ~Window() = default;
    };

    explicit JobPresenter(Window& window) : window_(window) {}

    bool running() const { return running_ != 0; }
    // From Abort until the job has ended and the wait for the worker is over.
    bool aborting() const { return aborting_ || window_.abortWaitOngoing(); }
    // The current run's WM_JOB_FINISHED has been handled.
    bool finishedThisRun() const { return finishedThisRun_; }
    // Whether a message is the current run's: a stopped run's late messages are dropped.
    bool accepts(const JobMessage& message) const { return message.run == acceptedRun_; }

    // A new run is about to start: the window is cleared and the counter starts from 0 s.
    void starting();
    // The worker runs `run`.
    void started(std::uint64_t run);
    void abortRequested();
    // A report of the current run.
    void report(const JobMessage& message);
    void finished(JobOutcome outcome, const std::vector<std::string>& warnings);
    // The worker did not acknowledge the abort in time and was stopped: no WM_JOB_FINISHED
    // will come. `warnings` are the failures the run went on after.
    void stopped(const std::vector<std::string>& warnings);
    void updateStartButton();

    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The counter := whole seconds since Start.
    void updateElapsed();
    bool elapsedTimerActive() const { return timerActive_ != 0; }
    void stopElapsedTimer();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void explainLinkTrouble();
    void showProgressIdle();
    void startElapsedTimer();

    Window& window_;
    // The job's run whose messages the window takes; 0 while none.
    std::uint64_t acceptedRun_ = 0;
    int running_ = 0;
    // The operator asked to abort the current job, which has not ended yet.
    bool aborting_ = false;
    bool finishedThisRun_ = false;
    // The worker's last status text while the line says "Please wait a moment".
    std::optional<QString> heldStatus_;
    int timerActive_ = 0;
    QBasicTimer elapsedTimer_;
    std::chrono::steady_clock::time_point timerStart_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

} // namespace quor
