#include "cli/HandsetJob.h"

#include "cli/OpenFailureDetail.h"
#include "engine/DownloadJob.h"
#include "engine/PendingCheck.h"
#include "job/FileVerdict.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace quor {

namespace {

// The link's trace goes through the window queue while the window lives, marked with its run
// like the reports. A worker left running after a stop may outlive it; its lines are then
// dropped.
DebugSink traceInto(const std::shared_ptr<CliJobWindow>& window, std::uint64_t runNumber)
{
    return [weak = std::weak_ptr<CliJobWindow>(window), runNumber](std::string_view text) {
        if (const auto alive = weak.lock())
            alive->deliver(JobMessage{kLinkTraceMessage, 0, 0, std::string(text), runNumber, {}});
    };
}

JsonRecord verdictRecord(const FileVerdict& verdict)
{
    JsonRecord record("verify");
    record.text("file", verdict.file).text("result", verifyResultName(verdict.result));
    if (!verdict.differingSectors.empty() || verdict.result == VerifyResult::Differs)
        record.numbers("sectors", {verdict.differingSectors.begin(), verdict.differingSectors.end()});
    if (!verdict.reason.empty())
        record.text("reason", verdict.reason);
    if (verdict.result == VerifyResult::Overwritten)
        record.texts("by", verdict.overwrittenBy);
    return record;
}

} // namespace

HandsetJob::HandsetJob(ReportPrinter& printer, JobOptions options, std::shared_ptr<UsbBus> bus)
    : printer_(printer), options_(std::move(options)), window_(std::make_shared<CliJobWindow>()),
      job_(std::make_unique<DownloadJob>(std::move(bus), flashValues_))
{
}

HandsetJob::~HandsetJob()
{
    // The handshake uses the job; it ends within the job's abort and stop waits.
    if (abortHandshake_.joinable())
        abortHandshake_.join();
}

void HandsetJob::keepRecords(std::shared_ptr<RecordSink> sink, StationFacts facts)
{
    job_->setRecordSink(std::move(sink));
    job_->setStationFacts(std::move(facts));
}

void HandsetJob::start()
{
    // Start gives the job its next run number; the trace is marked with it from the first line.
    runNumber_ = job_->runNumber() + 1;
    job_->setDebugSink(traceInto(window_, runNumber_));
    startedAt_ = std::chrono::steady_clock::now();
    job_->start(window_.get(), options_);
}

std::chrono::steady_clock::duration HandsetJob::elapsed() const
{
    return (ended_ ? endedAt_ : std::chrono::steady_clock::now()) - startedAt_;
}

bool HandsetJob::handle(JobMessage& message)
{
    if (message.message == kStopRequestMessage) {
        lastMarkSeen_ = std::max(lastMarkSeen_, message.value);
        return true;
    }
    if (message.run != runNumber_)
        return true; // a stopped run's late word
    if (message.message == kLinkTraceMessage) {
        const bool afterStop = stoppingRequest_ != 0 && lastMarkSeen_ >= stoppingRequest_;
        if (!afterStop)
            printer_.trace(message.text);
        return true;
    }
    if (message.message == WM_JOB_FINISHED) {
        outcome_ = static_cast<JobOutcome>(message.value);
        warnings_ = std::move(message.warnings);
        return false;
    }
    handleReport(message);
    return true;
}

void HandsetJob::handleReport(JobMessage& message)
{
    switch (message.kind) {
    case REPORT_PROGRESS:
        printer_.progress(message.value);
        break;
    case REPORT_STATUS:
        printer_.status(message.text);
        takeCheckProofs();
        if (const auto detail = openFailureDetail(message.text, options_))
            printer_.detail(*detail);
        else if (const auto why = downloadFailureDetail(message.text, options_, flashValues_->flashRomSize.load()))
            printer_.detail(*why);
        explainOpenFailure();
        break;
    case REPORT_FLASH_INFO:
        flashInfo_.storeFlashInfo(message.text, *flashValues_);
        printer_.information(REPORT_FLASH_INFO, message.text);
        break;
    case REPORT_NAND_INFO:
        printer_.information(REPORT_NAND_INFO, message.text);
        break;
    case REPORT_VERIFY:
        // The status texts tell it in words; the record is for --json.
        if (message.verdict)
            printer_.record(verdictRecord(*message.verdict));
        break;
    default:
        break;
    }
}

// What a file that no longer reads as it did is told apart by: the proofs of a check made
// while the handset booted, once it passed.
void HandsetJob::takeCheckProofs()
{
    const auto& pending = options_.pendingCheck;
    if (pending && options_.provenImages.empty() && pending->waitFor(std::chrono::milliseconds::zero()) &&
        pending->verdict().passed())
        options_.provenImages = pending->verdict().proofs();
}

void HandsetJob::explainOpenFailure()
{
    // The link notes the reason before the job posts its status, so the status that follows
    // a failed open finds it.
    if (openFailureExplained_)
        return;
    const OpenFailure failure = job_->lastOpenFailure();
    if (!failure.failed())
        return;
    openFailureExplained_ = true;
    const OpenFailureAdvice advice = adviceFor(failure);
    printer_.detail(advice.reason);
    std::size_t start = 0;
    while (start < advice.remedy.size()) {
        const std::size_t end = std::min(advice.remedy.find('\n', start), advice.remedy.size());
        printer_.hint(advice.remedy.substr(start, end - start));
        start = end + 1;
    }
}

void HandsetJob::interrupt()
{
    if (ended_)
        return;
    ++requests_;
    // From the request on, the trace may be a stopped run's: its place among the messages.
    window_->markStopRequest(requests_);
    if (requests_ == 1) {
        printer_.notice("Please wait a moment");
        abortHandshake_ = std::thread([this] {
            abortAcknowledged_ = job_->requestAbort();
            handshakeDone_ = true;
        });
    } else {
        stopWanted_ = true;
    }
    settleRequests();
}

void HandsetJob::markStopped(int request)
{
    // The printer's end says "Process is aborted by user" on the status stream.
    stopped_ = true;
    stoppingRequest_ = request;
}

void HandsetJob::settleRequests()
{
    if (abortHandshake_.joinable() && handshakeDone_) {
        abortHandshake_.join();
        if (!abortAcknowledged_)
            markStopped(1); // requestAbort stopped the run itself
    }
    // A second request counts once the first has been answered, as in the desktop program.
    if (stopWanted_ && !stopped_ && !abortHandshake_.joinable()) {
        job_->stop();
        markStopped(requests_);
    }
}

void HandsetJob::pump()
{
    if (ended_)
        return;
    // Taken before the messages: a worker that is done has queued its last one already.
    const bool workerBusy = job_->running();
    settleRequests();
    for (JobMessage& message : window_->takeMessages(kBatch)) {
        if (!sawFinished_ && !handle(message))
            sawFinished_ = true;
        // Destroying the message answers it: a waiting worker goes on.
    }
    printer_.tick();
    // What a stopped run queued before its stop is still shown; after it, it queues trace
    // lines at most, and those few a second. A handshake still waiting for its answer (a
    // worker that ended without seeing the request) is waited for, so that how it ended is
    // known.
    const bool quiet = (stopped_ || !workerBusy) && window_->empty();
    if ((sawFinished_ || quiet) && !abortHandshake_.joinable())
        end();
}

void HandsetJob::end()
{
    ended_ = true;
    endedAt_ = std::chrono::steady_clock::now();
    if (outcome_ == JobOutcome::Running || stopped_) {
        outcome_ = job_->lastOutcome();
        warnings_ = job_->lastWarnings();
    }
    workerLeftRunning_ = job_->running();
    linkTimedOut_ = job_->linkTimedOut();
    files_ = job_->lastRecord().files;
}

int exitStatusFor(JobOutcome outcome)
{
    switch (outcome) {
    case JobOutcome::Completed:
        return 0;
    case JobOutcome::Aborted:
        return 3;
    default:
        return 1;
    }
}

} // namespace quor
