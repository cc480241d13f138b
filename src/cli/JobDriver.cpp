#include "cli/JobDriver.h"

#include "cli/OpenFailureDetail.h"
#include "engine/DownloadJob.h"
#include "settings/DownloadSettings.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <string>
#include <string_view>
#include <utility>

namespace quor {

namespace {

// How often the progress line's clock moves while nothing is reported.
constexpr int kTickMilliseconds = 250;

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
    return record;
}

} // namespace

JobDriver::JobDriver(ReportPrinter& printer, InterruptSignal& interrupt) : printer_(printer), interrupt_(interrupt) {}

bool JobDriver::handle(JobMessage& message, std::uint64_t runNumber, JobOutcome& outcome)
{
    if (message.message == kStopRequestMessage) {
        dropTrace_ = dropTrace_ || message.value == stoppingRequest_;
        return true;
    }
    if (message.run != runNumber)
        return true; // a stopped run's late word
    if (message.message == kLinkTraceMessage) {
        if (!dropTrace_)
            printer_.trace(message.text);
        return true;
    }
    if (message.message == WM_JOB_FINISHED) {
        outcome = static_cast<JobOutcome>(message.value);
        warnings_ = std::move(message.warnings);
        return false;
    }
    handleReport(message);
    return true;
}

void JobDriver::handleReport(JobMessage& message)
{
    switch (message.kind) {
    case REPORT_PROGRESS:
        printer_.progress(message.value);
        break;
    case REPORT_STATUS:
        printer_.status(message.text);
        if (const auto detail = openFailureDetail(message.text, *settings_))
            printer_.detail(*detail);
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

void JobDriver::explainOpenFailure()
{
    // The link notes the reason before the job posts its status, so the status that follows
    // a failed open finds it.
    if (openFailureExplained_ || !job_)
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

JobOutcome JobDriver::run(const DownloadSettings& settings, std::shared_ptr<UsbBus> bus, JobKind kind)
{
    settings_ = &settings;
    const auto window = std::make_shared<CliJobWindow>(); // outlives the job, whose destructor detaches it
    DownloadJob job(settings, std::move(bus), flashValues_);
    job_ = &job;
    openFailureExplained_ = false;
    job.setKind(kind);
    // Start gives the job its next run number; the trace is marked with it from the first line.
    const std::uint64_t runNumber = job.runNumber() + 1;
    job.setDebugSink(traceInto(window, runNumber));
    job.start(window.get());

    JobOutcome outcome = JobOutcome::Running;
    bool ended = false;
    bool stopped = false;
    int requests = 0;
    while (!ended) {
        pollfd watched[2] = {{interrupt_.fd(), POLLIN, 0}, {window->wakeFd(), POLLIN, 0}};
        // Behind: only a look at the signals before the next batch.
        ::poll(watched, 2, window->empty() ? kTickMilliseconds : 0);

        // Taken before the messages: a worker that is done has queued its last one already.
        const bool workerBusy = job.running();
        if ((watched[0].revents & POLLIN) && interrupt_.take() && !stopped) {
            // A refused abort stops the run somewhere inside requestAbort: from the request on,
            // its trace may be a stopped run's.
            window->markStopRequest(++requests);
            if (requests == 1) {
                printer_.notice("Please wait a moment");
                stopped = !job.requestAbort();
            } else {
                job.stop();
                stopped = true;
            }
            // The printer's end says "Process is aborted by user" on the status stream.
            if (stopped)
                stoppingRequest_ = requests;
        }
        for (JobMessage& message : window->takeMessages(kBatch)) {
            if (!ended && !handle(message, runNumber, outcome))
                ended = true;
            // Destroying the message answers it: a waiting worker goes on.
        }
        printer_.tick();
        // What a stopped run queued before its stop is still shown; after it, it queues trace
        // lines at most, and those few a second.
        if ((stopped || !workerBusy) && window->empty())
            ended = true;
    }
    if (outcome == JobOutcome::Running || stopped) {
        outcome = job.lastOutcome();
        warnings_ = job.lastWarnings();
    }
    workerLeftRunning_ = job.running();
    linkTimedOut_ = job.linkTimedOut();
    job_ = nullptr;
    return outcome;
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
