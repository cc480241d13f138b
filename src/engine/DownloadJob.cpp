#include "engine/DownloadJob.h"

#include "job/JobRecord.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace quor {

namespace {

// The worker owns a share of its run, so nothing it touches goes away while it runs, even
// after the window stopped waiting for it.
void workerMain(std::shared_ptr<JobRun> run)
{
    try {
        runJob(*run);
    } catch (...) {
        // runJob catches everything itself; nothing may leave a thread.
    }
    run->finishedEvent().set();
}

} // namespace

DownloadJob::DownloadJob(std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash)
    : bus_(std::move(bus)), flash_(flash ? std::move(flash) : std::make_shared<FlashValues>())
{
}

DownloadJob::~DownloadJob()
{
    stop();
}

void DownloadJob::start(JobWindow* window, JobOptions options)
{
    options_ = std::move(options);
    if (options_.jobId.empty())
        options_.jobId = newRecordId();
    // Two workers must never share the handset; normally the earlier one has long finished.
    stop();
    auto run = std::make_shared<JobRun>(options_, bus_, flash_, window, timing_, ++runCount_);
    run->setDebugSink(debugSink_);
    run->setRecordSink(recordSink_, stationFacts_);
    run->link().setInactivityTimeout(std::max(std::chrono::seconds::zero(), options_.inactivityTimeout));
    run_ = run;
    hasWorker_ = false;
    try {
        thread_ = std::thread(workerMain, run);
        hasWorker_ = true;
    } catch (const std::system_error&) {
        // No worker, so no report will ever come; a later requestAbort times out.
        run->setOutcome(JobOutcome::Failed);
    }
}

void DownloadJob::stop()
{
    if (!run_)
        return;
    run_->markStopped();
    if (!thread_.joinable())
        return;
    if (run_->finishedEvent().waitFor(run_->timing().stopWait))
        thread_.join();
    else
        thread_.detach(); // never killed: it fails at its next transfer or check and ends
}

bool DownloadJob::requestAbort()
{
    if (!run_)
        return false;
    const auto run = run_;
    run->signalAbortRequest();
    // A worker that has ended (or ends meanwhile) will never see the request: what it
    // reported stands, and there is nothing to wait for.
    constexpr std::chrono::milliseconds kSlice{20};
    const auto deadline = std::chrono::steady_clock::now() + run->timing().abortWait;
    bool acknowledged = false;
    bool ended = false;
    while (!acknowledged && !ended) {
        // Rounded up: the whole wait is waited, never a fraction of a millisecond less.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            break;
        acknowledged = run->waitAbortAcknowledged(std::min(left, kSlice));
        ended = run->finishedEvent().isSet();
    }
    run->resetAbortAcknowledged();
    if (acknowledged || ended)
        return true;
    stop();
    return false;
}

JobOutcome DownloadJob::lastOutcome() const
{
    return run_ ? run_->outcome() : JobOutcome::NotRun;
}

std::vector<std::string> DownloadJob::lastWarnings() const
{
    return run_ ? run_->warnings() : std::vector<std::string>{};
}

JobRecord DownloadJob::lastRecord() const
{
    return run_ ? run_->record().snapshotAsEnded(run_->outcome() == JobOutcome::Aborted) : JobRecord{};
}

bool DownloadJob::running() const
{
    return hasWorker_ && !run_->finishedEvent().isSet();
}

bool DownloadJob::waitFinished(std::chrono::milliseconds timeout) const
{
    return !hasWorker_ || run_->finishedEvent().waitFor(timeout);
}

OpenFailure DownloadJob::lastOpenFailure() const
{
    return run_ ? run_->link().openFailure() : OpenFailure{};
}

bool DownloadJob::linkTimedOut() const
{
    return run_ && run_->link().timedOut();
}

} // namespace quor
