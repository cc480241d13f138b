/*
 * Drives the window's job controls through Window in a fixed order: starting clears the window and
 * starts the counter, started accepts a run, report applies its messages, and finished or stopped
 * ends it. Between Abort and the end, aborting_ keeps the bar moving and parks new status texts in
 * heldStatus_ behind "Please wait a moment". A one-second QBasicTimer updates the elapsed text
 * from clock_, which setClock can replace.
 */
#include "app/JobPresenter.h"

#include "pages/FileNameText.h"

#include <QTimerEvent>

namespace quor {

void JobPresenter::starting()
{
    window_.setProgress(0);
    window_.clearStatus();
    window_.setStatusHint({});
    window_.clearOutcome();
    window_.setElapsedText(QStringLiteral("0 s"));
    window_.setNandInfo(QStringLiteral("Nand Device Info."));

    startElapsedTimer();

    // Reset before the run starts so finishedThisRun reports nothing from the previous run.
    finishedThisRun_ = false;
    heldStatus_.reset();
}

void JobPresenter::started(std::uint64_t run)
{
    acceptedRun_ = run;
    running_ = 1;
    updateStartButton();
    window_.setFlashInfoAvailable(false);
}

void JobPresenter::abortRequested()
{
    aborting_ = true;
    updateStartButton();
    heldStatus_ = window_.statusText();
    window_.setStatusText(QStringLiteral("Please wait a moment"));
    // A moving bar while the worker gets its chance to stop: the window is alive and waiting.
    window_.setProgressRange(0, 0);
}

void JobPresenter::report(const JobMessage& message)
{
    switch (message.kind) {
    case REPORT_PROGRESS:
        // While aborting, the bar shows the wait instead.
        if (!aborting_ && message.value >= 0 && message.value <= 100)
            window_.setProgress(message.value);
        break;
    case REPORT_STATUS:
        // The text names files by their bytes, which need not be UTF-8.
        if (aborting_)
            heldStatus_ = readableText(message.text);
        else
            window_.setStatusText(readableText(message.text));
        // A status may be the one that follows a failed open or a timeout, so each one gives the
        // hint a chance to appear.
        explainLinkTrouble();
        break;
    case REPORT_FLASH_INFO:
        window_.storeFlashInfo(message.text);
        window_.setFlashInfoAvailable(true);
        break;
    case REPORT_NAND_INFO:
        window_.setNandInfo(readableText(message.text));
        break;
    default:
        break;
    }
}

void JobPresenter::finished(JobOutcome outcome, const std::vector<std::string>& warnings)
{
    finishedThisRun_ = true;
    showProgressIdle();
    stopElapsedTimer();
    running_ = 0;
    // However the worker got there and whatever it reported last, an aborted job says so.
    if (outcome == JobOutcome::Aborted)
        window_.setStatusText(QStringLiteral("Process is aborted by user"));
    else if (aborting_ && heldStatus_)
        window_.setStatusText(*heldStatus_);
    aborting_ = false;
    heldStatus_.reset();
    window_.setOutcome(outcome, warnings);
    explainLinkTrouble();
    updateStartButton();
}

void JobPresenter::stopped(const std::vector<std::string>& warnings)
{
    // After this, a late message from the stopped run no longer matches acceptedRun_, and accepts
    // drops it.
    acceptedRun_ = 0;
    running_ = 0;
    aborting_ = false;
    heldStatus_.reset();
    showProgressIdle();
    window_.setStatusText(QStringLiteral("Process is aborted by user"));
    window_.setOutcome(JobOutcome::Aborted, warnings);
    stopElapsedTimer();
    updateStartButton();
}

void JobPresenter::explainLinkTrouble()
{
    // The link notes why it did not open before the job posts its text, so the status that
    // follows a failed open finds the reason.
    if (!window_.statusHint().isEmpty())
        return;
    const LinkTrouble trouble = window_.linkTrouble();
    // A failed open is explained in preference to a timeout when both are set.
    if (trouble.openFailure.failed()) {
        const OpenFailureAdvice advice = adviceFor(trouble.openFailure);
        QString reason = QString::fromStdString(advice.reason);
        reason[0] = reason[0].toUpper();
        window_.setStatusHint(reason + QStringLiteral(".\n") + QString::fromStdString(advice.remedy));
    } else if (trouble.timedOut) {
        window_.setStatusHint(
            QStringLiteral(
                "The handset stopped answering: no transfer completed for %1 s, so the link was closed as if "
                "it had been unplugged.\nInactivity Timeout on the Advanced page sets the time; off waits for "
                "ever.")
                .arg(trouble.timeoutSeconds));
    }
}

void JobPresenter::showProgressIdle()
{
    window_.setProgressRange(0, 100);
    window_.setProgress(0);
}

void JobPresenter::updateStartButton()
{
    // The button stays disabled while aborting, which includes the window's wait for the worker.
    window_.setStartButton(running_ ? QStringLiteral("Abort") : QStringLiteral("Start"), !aborting());
}

void JobPresenter::startElapsedTimer()
{
    // A second start replaces the running timer, and timerStart_ is taken again so the counter
    // restarts from 0 s.
    if (timerActive_)
        elapsedTimer_.stop();
    // Each tick reads the clock instead of counting ticks, so a late tick never makes the counter
    // drift.
    elapsedTimer_.start(1000, this);
    timerStart_ = clock_();
    timerActive_ = 1;
}

void JobPresenter::stopElapsedTimer()
{
    elapsedTimer_.stop();
    timerActive_ = 0;
}

void JobPresenter::updateElapsed()
{
    // Truncates to whole seconds: 2.9 s since Start shows "2 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_() - timerStart_).count();
    window_.setElapsedText(QString::asprintf("%d s", static_cast<int>(seconds)));
}

void JobPresenter::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == elapsedTimer_.timerId())
        updateElapsed();
    else
        QObject::timerEvent(event);
}

} // namespace quor
