/*
 * Runs one handset's download job on the window thread and turns the worker's messages into what
 * the handset's row shows. start() resets that state, gives the job its record sink and facts, and
 * stores the job's run number. event() drains the job's message window and receives the end of an
 * abort wait. handle() updates progress, status and flash info. end() fixes the outcome, the end
 * time and the hint, then emits finished() at once, or leaves that to the abort-wait event if a
 * wait is still pending. Messages tagged with another run number are dropped.
 */
#include "app/station/StationJob.h"

#include "engine/DownloadJob.h"
#include "pages/FileNameText.h"

#include <utility>

namespace quor {

namespace {

const char* const kAbortedText = "Process is aborted by user";

} // namespace

StationJob::StationJob(std::shared_ptr<UsbBus> bus, JobTiming timing, QObject* parent)
    : QObject(parent), window_(this), job_(std::make_unique<DownloadJob>(std::move(bus), flash_)), waiter_(this)
{
    job_->setTiming(timing);
}

StationJob::~StationJob()
{
    waiter_.finish(); // nothing else may touch the job while an abort request runs
    window_.detach();
    job_.reset();
}

void StationJob::start(JobOptions options, std::shared_ptr<RecordSink> records, StationFacts facts)
{
    // Every per-run value is reset, so a restarted row shows nothing left from its previous run.
    log_->clear();
    progress_ = 0;
    status_.clear();
    hint_.clear();
    warnings_.clear();
    aborting_ = false;
    outcome_ = JobOutcome::Running;
    startedAt_ = Clock::now();
    job_->setRecordSink(std::move(records));
    job_->setStationFacts(std::move(facts));
    job_->start(&logWindow_, std::move(options));
    // The run number is read after job_->start(), so handleMessages() skips messages that belong
    // to the earlier run.
    run_ = job_->runNumber();
    running_ = true;
    emit changed();
}

void StationJob::abort()
{
    // A second Abort while the first wait is pending does nothing, so only one wait runs at a
    // time.
    if (!running_ || aborting())
        return;
    aborting_ = true;
    waiter_.begin(*job_);
    emit changed();
}

std::chrono::seconds StationJob::elapsed() const
{
    // Zero before any start. While running, it counts up to now; after end() it stays fixed at
    // endedAt_. For example, started at 10 s and ended at 42 s gives 32 s.
    if (outcome_ == JobOutcome::NotRun)
        return {};
    return std::chrono::duration_cast<std::chrono::seconds>((running_ ? Clock::now() : endedAt_) - startedAt_);
}

bool StationJob::event(QEvent* event)
{
    if (event->type() == kJobMessagesEvent) {
        handleMessages();
        return true;
    }
    if (event->type() == kAbortWaitEndedEvent) {
        waiter_.finish();
        const bool acknowledged = static_cast<AbortWaitEndedEvent*>(event)->acknowledged;
        // A wait that ends without acknowledgement while still running means no finish message
        // will come, so the job is ended here as Aborted. If end() already ran, it held back
        // finished() because the wait was pending, so finished() is emitted now. If the wait was
        // acknowledged while running, the finish message is still expected.
        if (running_ && !acknowledged) {
            // Stopped without a word: no WM_JOB_FINISHED will come.
            window_.clear();
            end(JobOutcome::Aborted, job_->lastWarnings());
            log_->noteStopped(warnings_);
        } else if (!running_) {
            emit finished();
        }
        emit changed();
        return true;
    }
    return QObject::event(event);
}

void StationJob::handleMessages()
{
    bool any = false;
    // Messages from another run, or from after end(), are skipped, but they are still taken from
    // the window.
    for (JobMessage& message : window_.take(64)) {
        // Handled or dropped, the message's destruction releases a waiting worker.
        if (message.run != run_ || !running_)
            continue;
        handle(message);
        any = true;
    }
    if (any)
        emit changed();
}

void StationJob::handle(const JobMessage& message)
{
    if (message.message == WM_JOB_FINISHED) {
        // A finish message carries the outcome in value and the warnings with it.
        end(static_cast<JobOutcome>(message.value), message.warnings);
        return;
    }
    switch (message.kind) {
    case REPORT_PROGRESS:
        // Out-of-range values are ignored, so the bar keeps its last value.
        if (message.value >= 0 && message.value <= 100)
            progress_ = message.value;
        break;
    case REPORT_STATUS:
        status_ = readableText(message.text);
        break;
    case REPORT_FLASH_INFO:
        // Before the reply releases the worker, which sizes its steps by these values.
        flashInfo_.storeFlashInfo(message.text, *flash_);
        break;
    default:
        break;
    }
}

void StationJob::end(JobOutcome outcome, std::vector<std::string> warnings)
{
    running_ = false;
    aborting_ = false;
    endedAt_ = Clock::now();
    outcome_ = outcome;
    warnings_ = std::move(warnings);
    // The bar empties on every ending. An Aborted ending also replaces the last status with the
    // abort text.
    progress_ = 0;
    if (outcome == JobOutcome::Aborted)
        status_ = QString::fromLatin1(kAbortedText);
    explainLinkTrouble();
    // A job that ends while its abort request is still answered is over once that is.
    if (!waiter_.waiting())
        emit finished();
}

void StationJob::explainLinkTrouble()
{
    const OpenFailure failure = job_->lastOpenFailure();
    const bool timedOut = job_->linkTimedOut();
    log_->noteLinkTrouble(failure, timedOut,
                          std::chrono::duration_cast<std::chrono::seconds>(job_->options().inactivityTimeout));
    // An open failure takes precedence over a timeout. With neither, the hint stays empty, as
    // start() left it.
    if (failure.failed()) {
        const OpenFailureAdvice advice = adviceFor(failure);
        hint_ = QString::fromStdString(advice.reason + ".\n" + advice.remedy);
    } else if (timedOut) {
        hint_ = tr("The handset stopped answering: no transfer completed for %1 s.")
                    .arg(job_->options().inactivityTimeout.count());
    }
}

} // namespace quor
