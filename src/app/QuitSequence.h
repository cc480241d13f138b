#pragma once
// How the main window ends while a job may still run. The operator's close asks first, and
// only Yes aborts the job (the normal handshake) and quits. A request to end from outside
// (SIGTERM from a logout or a service manager, SIGHUP, Ctrl-C in the terminal that started the
// program) finds nobody to answer a question: the open dialogs are dismissed and a running job
// is aborted without asking. Either way the window closes for good, which saves its settings,
// once the job has stopped and the wait for the worker is over.

#include <chrono>

class QDialog;

namespace quor {

class QuitSequence {
public:
    // What the sequence needs to know of the window's job, and the one thing it does to it.
    class Window {
    public:
        virtual bool isRunning() const = 0;
        // From Abort until the job has ended and the wait for the worker is over.
        virtual bool isAborting() const = 0;
        virtual bool abortWaitOngoing() const = 0;
        virtual bool isShutDown() const = 0;
        virtual void abortJob() = 0;

    protected:
        ~Window() = default;
    };

    QuitSequence(QDialog& dialog, Window& window) : dialog_(dialog), window_(window) {}

    QuitSequence(const QuitSequence&) = delete;
    QuitSequence& operator=(const QuitSequence&) = delete;

    // Whether the operator's close may go ahead at once: no job is in the way.
    bool mayClose() const;
    // The operator's close, refused for now: asks whether to abort and quit (once; a close
    // while the job is already on its way out just quits when it is).
    void closeRefused();
    void quitOnRequest();
    // Once the job has ended and the abort wait is over: closes the window if a quit was asked.
    void quitIfAsked();

private:
    bool askAbortAndQuit();
    // Closes every dialog open over the window; true when there was one.
    bool dismissModalDialogs();
    // Calls `then` once the event loops running now at this level and deeper have ended.
    void afterNestedLoopsEnd(void (QuitSequence::*then)());
    void afterLoopsFrom(int level, void (QuitSequence::*then)());
    static constexpr std::chrono::milliseconds kUnwindPoll{10};

    QDialog& dialog_;
    Window& window_;
    bool quitWhenIdle_ = false;
    bool closePromptOpen_ = false;
};

} // namespace quor
