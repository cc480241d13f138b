/*
 * Carries one run's state between the worker thread and the window's side. Reports go to the
 * window only while it is attached and the run is not stopped, checked under mutex_. A synchronous
 * report hangs a shared ReplyWait on the message and blocks until the receiver or markStopped
 * releases it. In the abort handshake the window sets abortRequested_, and checkAbort consumes it
 * and sets abortAcknowledged_.
 */
#include "job/JobRun.h"

#include "base/PathUtil.h"

#include <utility>

namespace quor {

// What a synchronous report waits on. Shared with the reply callback, which may run on the
// window thread long after the run is gone, or inside JobWindow::deliver while the run's lock
// is held; so it never touches the run.
struct JobRun::ReplyWait {
    // Set by the message's reply callback or by markStopped, whichever comes first; deliverAndWait
    // blocks on it.
    ManualResetEvent done;
};

// A null flash gets fresh values of its own. provenImages_ is copied from this->options, the
// member already initialized, because the parameter has been moved from by then.
JobRun::JobRun(JobOptions options, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash, JobWindow* window,
               JobTiming timing, std::uint64_t runNumber)
    : options(std::move(options)), bus_(std::move(bus)),
      flash_(flash ? std::move(flash) : std::make_shared<FlashValues>()), provenImages_(this->options.provenImages),
      link_(bus_), timing_(timing), runNumber_(runNumber), window_(window)
{
    link_.setDebugSink([this](std::string_view line) { traces_.write(line); });
}

void JobRun::setDebugSink(DebugSink sink)
{
    traces_.setOutput(std::move(sink));
}

void JobRun::setRecordSink(std::shared_ptr<RecordSink> sink, StationFacts facts)
{
    recordSink_ = std::move(sink);
    stationFacts_ = std::move(facts);
}

bool JobRun::checkAbort()
{
    // A stopped run unwinds like an aborted one, so a worker left in a retry loop on a closed
    // link does not spin.
    if (stopped())
        return true;
    if (!abortRequested_.isSet())
        return false;
    // Consumed here, so one request unwinds the worker once, and the window's
    // waitAbortAcknowledged returns.
    abortRequested_.reset();
    abortAcknowledged_.set();
    return true;
}

bool JobRun::attachedLocked() const
{
    return window_ != nullptr && !stopped_ && window_->exists();
}

bool JobRun::postProgress(int percent)
{
    std::lock_guard lock(mutex_);
    if (!attachedLocked())
        return false;
    // Carries no reply callback, unlike deliverAndWait's messages, so the queue may merge it into
    // a waiting progress report of this run.
    return window_->deliver(JobMessage{WM_JOB_REPORT, REPORT_PROGRESS, percent, {}, runNumber_, {}});
}

bool JobRun::postStatus(const std::string& text)
{
    // Retries counted so far belong before the text that tells what came of them.
    traces_.flush();
    // The record keeps the text even when no window is attached to show it.
    record_.noteStatus(text);
    std::lock_guard lock(mutex_);
    if (!attachedLocked())
        return false;
    return window_->deliver(JobMessage{WM_JOB_REPORT, REPORT_STATUS, 0, text, runNumber_, {}});
}

bool JobRun::postVerdict(FileVerdict verdict)
{
    std::lock_guard lock(mutex_);
    if (!attachedLocked())
        return false;
    JobMessage message{WM_JOB_REPORT, REPORT_VERIFY, 0, {}, runNumber_, {}};
    message.verdict = std::move(verdict);
    return window_->deliver(std::move(message));
}

void JobRun::sendInfoText(int kind, const std::string& text)
{
    deliverAndWait(JobMessage{WM_JOB_REPORT, kind, 0, text, runNumber_, {}});
}

void JobRun::sendFinished()
{
    traces_.flush();
    JobMessage finished{WM_JOB_FINISHED, 0, static_cast<int>(outcome()), {}, runNumber_, {}};
    finished.warnings = warnings();
    deliverAndWait(std::move(finished));
}

void JobRun::addWarning(const std::string& text)
{
    std::lock_guard lock(mutex_);
    warnings_.push_back(text);
}

std::vector<std::string> JobRun::warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

bool JobRun::deliverAndWait(JobMessage message)
{
    std::shared_ptr<ReplyWait> wait;
    {
        std::lock_guard lock(mutex_);
        if (!attachedLocked())
            return false;
        // The wait is registered as pendingReply_ before delivery and within the same lock, so a
        // later markStopped always finds it and releases it.
        wait = std::make_shared<ReplyWait>();
        pendingReply_ = wait;
        message.reply = ReplyToken([wait] { wait->done.set(); });
        if (!window_->deliver(std::move(message))) {
            // Delivery was refused, so the wait is dropped and the worker returns at once instead
            // of blocking.
            pendingReply_.reset();
            return false;
        }
    }
    // Released by the receiver (handled or dropped) or by markStopped.
    wait->done.wait();
    // markStopped may already have taken this wait; pendingReply_ is cleared only while it still
    // points to this one.
    std::lock_guard lock(mutex_);
    if (pendingReply_ == wait)
        pendingReply_.reset();
    return true;
}

bool JobRun::windowExists() const
{
    std::lock_guard lock(mutex_);
    return attachedLocked();
}

std::uint64_t JobRun::flashWriteBound() const
{
    return quor::flashWriteBound(flash_->flashRomSize.load(), geometry_);
}

std::string JobRun::pathInWorkingDir(const std::string& name) const
{
    return quor::pathInWorkingDir(options.workingDir, name);
}

void JobRun::setOutcome(JobOutcome outcome)
{
    std::lock_guard lock(mutex_);
    if (!stopped_)
        outcome_ = outcome;
}

JobOutcome JobRun::outcome() const
{
    std::lock_guard lock(mutex_);
    return outcome_;
}

void JobRun::signalAbortRequest()
{
    abortRequested_.set();
}

bool JobRun::waitAbortAcknowledged(std::chrono::milliseconds timeout)
{
    return abortAcknowledged_.waitFor(timeout);
}

void JobRun::resetAbortAcknowledged()
{
    abortAcknowledged_.reset();
}

void JobRun::markStopped()
{
    std::shared_ptr<ReplyWait> pending;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        window_ = nullptr;
        pending = std::exchange(pendingReply_, nullptr);
        // An outcome already set is kept; only a running job becomes Aborted.
        if (outcome_ == JobOutcome::Running)
            outcome_ = JobOutcome::Aborted;
    }
    // Released after the lock is dropped, since the woken worker goes on to take mutex_ in
    // deliverAndWait.
    if (pending)
        pending->done.set();
    link_.closeLink();
}

bool JobRun::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

} // namespace quor
