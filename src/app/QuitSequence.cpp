#include "app/QuitSequence.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

namespace quor {

bool QuitSequence::mayClose() const
{
    return window_.isShutDown() || (!window_.isRunning() && !window_.isAborting());
}

void QuitSequence::closeRefused()
{
    if (closePromptOpen_ || quitWhenIdle_)
        return;
    if (window_.isAborting()) {
        // Already on its way out; quit when it is.
        quitWhenIdle_ = true;
        return;
    }
    if (!askAbortAndQuit())
        return;
    quitWhenIdle_ = true;
    // The job may have ended while the question was open.
    if (window_.isRunning() && !window_.isAborting())
        window_.abortJob();
    else
        quitIfAsked();
}

void QuitSequence::quitOnRequest()
{
    if (window_.isShutDown())
        return;
    quitWhenIdle_ = true;
    if (dismissModalDialogs()) {
        afterNestedLoopsEnd(&QuitSequence::quitOnRequest);
        return;
    }
    if (window_.isRunning() && !window_.isAborting())
        window_.abortJob();
    else
        quitIfAsked();
}

// Once the abort wait is over the worker has either acknowledged (it ends at once; shutting
// down waits for it) or been stopped.
void QuitSequence::quitIfAsked()
{
    if (!quitWhenIdle_ || window_.abortWaitOngoing() || window_.isShutDown())
        return;
    // A dialog opened while the job was on its way out goes first.
    if (dismissModalDialogs())
        afterNestedLoopsEnd(&QuitSequence::quitIfAsked);
    else
        dialog_.done(QDialog::Rejected);
}

bool QuitSequence::askAbortAndQuit()
{
    QMessageBox prompt(QMessageBox::Warning, dialog_.windowTitle(),
                       QStringLiteral("A download is in progress. Abort it and quit?"),
                       QMessageBox::Yes | QMessageBox::No, &dialog_);
    prompt.setObjectName(QStringLiteral("closePrompt"));
    prompt.setInformativeText(QStringLiteral("The handset may be left partly programmed."));
    prompt.setDefaultButton(QMessageBox::No);
    prompt.setEscapeButton(QMessageBox::No);
    closePromptOpen_ = true;
    const bool yes = prompt.exec() == QMessageBox::Yes;
    closePromptOpen_ = false;
    return yes;
}

// The close prompt answers No when dismissed, which leaves the abort to the caller.
bool QuitSequence::dismissModalDialogs()
{
    bool dismissed = false;
    for (QWidget* last = nullptr; QWidget* modal = QApplication::activeModalWidget(); last = modal) {
        if (modal == &dialog_ || modal == last || !modal->close())
            break;
        dismissed = true;
    }
    return dismissed;
}

// A dismissed dialog's event loop ends only once the current event has been handled, and the
// code that opened it (a page choosing a folder, say) then goes on with its work: the window
// must not be torn down under it before that.
void QuitSequence::afterNestedLoopsEnd(void (QuitSequence::*then)())
{
    afterLoopsFrom(QThread::currentThread()->loopLevel(), then);
}

void QuitSequence::afterLoopsFrom(int level, void (QuitSequence::*then)())
{
    QTimer::singleShot(kUnwindPoll, &dialog_, [this, then, level] {
        if (QThread::currentThread()->loopLevel() < level) {
            (this->*then)();
            return;
        }
        // The code a dismissed dialog returned to may have opened another one.
        dismissModalDialogs();
        afterLoopsFrom(level, then);
    });
}

} // namespace quor
