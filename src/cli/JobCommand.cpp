#include "cli/JobCommand.h"

#include "cli/CheckReport.h"
#include "cli/CommandOptions.h"
#include "cli/FileProblem.h"
#include "cli/FileResultRecord.h"
#include "cli/FreeHandset.h"
#include "cli/JobChecks.h"
#include "cli/JobDriver.h"
#include "cli/RecordStream.h"
#include "cli/StandardOutputGate.h"
#include "cli/StandardOutputLoss.h"
#include "job/InterruptSignal.h"
#include "job/JobRecord.h"
#include "link/CaptureBus.h"
#include "link/HandsetArrivals.h"
#include "link/HandsetName.h"
#include "station/JobUploadFile.h"
#include "station/UnattendedJob.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <utility>

namespace quor {

namespace {

// How often a station looks for handsets when no event says one came.
constexpr auto kStationLookInterval = std::chrono::milliseconds(1000);

Terminals currentTerminals()
{
    return {::isatty(fileno(stdout)) == 1, ::isatty(fileno(stderr)) == 1};
}

JobOptions effectiveOptions(const JobOptions& options, const JobCommandSetup& setup)
{
    JobOptions effective = options;
    if (setup.link.timeoutSeconds)
        effective.inactivityTimeout = std::chrono::seconds(*setup.link.timeoutSeconds);
    return effective;
}

// The options of a command that runs many jobs: a timeout of its own unless one was asked for
// (--timeout, the settings file).
JobOptions unattendedOptions(const JobOptions& options, const JobCommandSetup& setup)
{
    JobOptions effective = effectiveOptions(options, setup);
    // --timeout 0 asks for no timeout at all.
    return setup.link.timeoutSeconds ? effective : unattendedJob(std::move(effective));
}

// One handset's share of a command: its bus (narrowed to it), its capture, its printer.
struct HandsetSlot {
    std::string name;
    std::shared_ptr<UsbBus> bus;
    std::string captureFile;
    std::shared_ptr<CaptureBus> recording;
    std::unique_ptr<ReportPrinter> printer;
};

// The capture around the handset's bus; false (said on standard error) when the file cannot
// be written, before the handset is touched: a bug report without its capture is of little use.
bool addCapture(HandsetSlot& slot, const std::string& file)
{
    slot.captureFile = file;
    if (file.empty())
        return true;
    std::string problem;
    slot.recording = CaptureBus::toFile(slot.bus, file, problem);
    if (!slot.recording) {
        printError("cannot write the capture file " + fullPath(file) + ": " + problem);
        return false;
    }
    slot.bus = slot.recording;
    return true;
}

// The end of one job: what quordl found out beyond its texts, then the printer's end. The job's
// exit status: a capture that could not be written whole fails a job that completed, since
// the bug report it was made for lacks its end; files the check refused are a wrong command
// line, however far the boot got.
int finishJob(HandsetJob& job, HandsetSlot& slot, const JobCommandSetup& setup, JobChecks& checks)
{
    ReportPrinter& printer = *slot.printer;
    if (job.linkTimedOut())
        printer.detail("the handset stopped answering: no transfer completed for " +
                       std::to_string(job.options().inactivityTimeout.count()) +
                       " s, so the link was closed as if it had been unplugged");
    if (setup.afterJob)
        setup.afterJob(job.flashInfo(), printer);
    std::vector<JsonRecord> results;
    for (const RecordedFile& file : job.files())
        results.push_back(fileResultRecord(file));
    const bool refused = checks.refused(job);
    const bool captureFailed = slot.recording && slot.recording->recordingFailed();
    int status = captureFailed ? worseExitStatus(exitStatusFor(job.outcome()), 1) : exitStatusFor(job.outcome());
    if (refused)
        status = kExitCheckFailed;
    printer.finish(job.outcome(), job.warnings(), status, results);
    if (captureFailed)
        printer.detail("cannot write the capture file " + fullPath(slot.captureFile) + ": " +
                       slot.recording->recordingFailure() + "; it holds the transfers up to that point");
    else if (slot.recording)
        printer.notice("USB capture written to " + fullPath(slot.captureFile));
    return status;
}

void reportSavedState(const HandsetBus& handset)
{
    for (const auto& simulated : handset.simulated)
        if (!simulated->lastSaveProblem().empty())
            printError("the simulated handset's state was not saved: " + simulated->lastSaveProblem());
}

// The options of one job with its id, which its records carry: one the front-end was given
// (kept), else `id`.
JobOptions withJobId(const JobOptions& options, ReportPrinter& printer, const std::string& id)
{
    JobOptions job = options;
    if (job.jobId.empty())
        job.jobId = id;
    printer.setJobId(job.jobId);
    return job;
}

int endProgram(const JobDriver& driver, int status)
{
    if (driver.workerLeftRunning()) {
        // Its run (and the handset it talks to) stays alive while it ends on its own; ending
        // the program normally would tear down what it still uses.
        finishRecordStream(status);
        status = statusWithOutputChecked(status);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

std::string durationText(std::chrono::steady_clock::duration elapsed)
{
    return formatDuration(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
}

// One result as a summary record or line: handset, outcome, last status text, time.
struct ResultRow {
    std::string name;
    std::string outcome;
    std::string status;
    std::string time;
    double seconds = 0;
};

ResultRow resultOf(const HandsetJob& job, const std::string& name)
{
    const double seconds = std::chrono::duration<double>(job.elapsed()).count();
    return {name, outcomeName(job.outcome()), printableText(job.printer().lastStatus()), durationText(job.elapsed()),
            seconds};
}

JsonRecord resultRecord(const ResultRow& row, const HandsetJob& job)
{
    return JsonRecord("summary")
        .text("outcome", row.outcome)
        .text("status", job.printer().lastStatus())
        .number("milliseconds", static_cast<std::int64_t>(row.seconds * 1000));
}

std::string padded(const std::string& text, std::size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The rows under a header, each column as wide as its widest entry.
void printTable(const std::vector<ResultRow>& rows)
{
    std::vector<ResultRow> all = {{"HANDSET", "OUTCOME", "LAST STATUS", "TIME", 0}};
    all.insert(all.end(), rows.begin(), rows.end());
    std::size_t name = 0, outcome = 0, status = 0;
    for (const ResultRow& row : all) {
        name = std::max(name, row.name.size());
        outcome = std::max(outcome, row.outcome.size());
        status = std::max(status, row.status.size());
    }
    for (const ResultRow& row : all) {
        const std::string line = padded(row.name, name) + "  " + padded(row.outcome, outcome) + "  " +
                                 padded(row.status, status) + "  " + row.time;
        printOutputLine(line);
    }
}

// The pieces every command that runs jobs starts with.
struct CommandStart {
    // Before the bus: libusb and the workers start threads, which must inherit the blocked
    // signals.
    InterruptSignal interrupt;
    StandardOutputGate outputGate{interrupt.fd()};
    HandsetBus handset;
};

bool makeBus(CommandStart& start, const BusChoice& choice, const JobCommandSetup& setup)
{
    // Whatever ends the command from here on, a record stream ends with its "finished".
    if (setup.mode == OutputMode::Json)
        openRecordStream();
    // A reader that goes away (quordl flash | head) must not end the program in the middle of
    // programming a handset: the jobs go on and the output is dropped.
    std::signal(SIGPIPE, SIG_IGN);
    std::string problem;
    start.handset = makeHandsetBus(choice, problem);
    if (!start.handset.bus) {
        printError("cannot set up the simulated handset: " + problem);
        return false;
    }
    return true;
}

// A slot of a handset of a command that runs several jobs, with its own printer on the shared
// streams and progress board.
std::unique_ptr<HandsetSlot> makeSlot(const CommandStart& start, const std::string& path, const JobCommandSetup& setup,
                                      const std::shared_ptr<ProgressBoard>& board, const std::string& captureSuffix)
{
    auto slot = std::make_unique<HandsetSlot>();
    slot->name = handsetName(path);
    slot->bus = std::make_shared<SinglePathBus>(start.handset.bus, path);
    const std::string& capture = setup.link.captureFile;
    if (!addCapture(*slot, capture.empty() ? capture : captureFileFor(capture, slot->name + captureSuffix)))
        return nullptr;
    slot->printer = std::make_unique<ReportPrinter>(setup.mode, stdout, stderr, currentTerminals(), board, slot->name);
    if (setup.statusOnStderr)
        slot->printer->setStatusStream(stderr);
    return slot;
}

} // namespace

int worseExitStatus(int worst, int status)
{
    if (worst == kExitCheckFailed || status == kExitCheckFailed)
        return kExitCheckFailed;
    return (status == 1 || (status == 3 && worst == 0)) ? status : worst;
}

int exitStatusForAll(const std::vector<JobOutcome>& outcomes)
{
    int worst = 0;
    for (const JobOutcome outcome : outcomes)
        worst = worseExitStatus(worst, exitStatusFor(outcome));
    return worst;
}

std::string captureFileFor(const std::string& file, const std::string& handsetName)
{
    const std::filesystem::path path(file);
    std::filesystem::path named = path.parent_path() / (path.stem().string() + "-" + handsetName);
    named += path.extension();
    return named.string();
}

int runJobCommand(const JobOptions& options, const BusChoice& busChoice, const JobCommandSetup& setup)
{
    CommandStart start;
    if (!makeBus(start, busChoice, setup))
        return 1;
    HandsetSlot slot;
    slot.bus = start.handset.bus;
    std::string opening;
    const std::vector<std::string> found = listHandsets(*slot.bus);
    if (!busChoice.devices.empty()) {
        // A handset that is not there fails before any job, as for several.
        bool missing = false;
        const std::vector<std::string> named = namedHandsets(found, busChoice.devices, missing);
        if (missing)
            return 1;
        slot.bus = std::make_shared<SinglePathBus>(slot.bus, busChoice.devices.front());
        slot.name = handsetName(named.front());
    } else if (!found.empty()) {
        slot.name = handsetName(found.front());
    }
    std::vector<std::string> passedOver;
    if (busChoice.devices.empty() && found.size() > 1) {
        // The job would open the first free one anyway; held to it, it opens the one named
        // here even if the list changes meanwhile.
        const HandsetPick pick = firstFreeHandset(*slot.bus, found);
        passedOver = pick.passedOver;
        slot.bus = std::make_shared<SinglePathBus>(slot.bus, pick.path);
        slot.name = handsetName(pick.path);
        opening = "opening handset " + slot.name + " (" + pick.path + "), the first " +
                  (passedOver.empty() ? "" : "free ") + "of " + std::to_string(found.size()) + " found";
    }
    if (!addCapture(slot, setup.link.captureFile))
        return 1;
    const JobOptions effective = effectiveOptions(options, setup);

    slot.printer = std::make_unique<ReportPrinter>(setup.mode, stdout, stderr, currentTerminals());
    slot.printer->setRecordDevice(slot.name);
    if (setup.statusOnStderr)
        slot.printer->setStatusStream(stderr);
    for (const std::string& busy : passedOver)
        slot.printer->detail("passed over handset " + handsetName(busy) + " (" + busy + "): busy with another program");
    if (!opening.empty())
        slot.printer->detail(opening);
    JobDriver driver(start.interrupt);
    RecordKeeping records(setup.records, driver);
    JobChecks checks(setup.checkFiles, setup.mode);
    HandsetJob& job =
        driver.start(*slot.printer, checks.withCheck(withJobId(effective, *slot.printer, commandJobId())), slot.bus);
    driver.run();
    const int status = finishJob(job, slot, setup, checks);
    reportSavedState(start.handset);
    records.sendToServer();
    return endProgram(driver, status);
}

int runJobsOnEachHandset(const JobOptions& options, const BusChoice& busChoice, const JobCommandSetup& setup)
{
    CommandStart start;
    if (!makeBus(start, busChoice, setup))
        return 1;
    const std::vector<std::string> listed = listHandsets(*start.handset.bus);
    bool missing = false;
    const std::vector<std::string> paths =
        busChoice.devices.empty() ? listed : namedHandsets(listed, busChoice.devices, missing);
    if (missing)
        return 1;
    if (paths.empty()) {
        printError("no handset found");
        return 1;
    }
    const JobOptions effective = unattendedOptions(options, setup);
    const auto board =
        std::make_shared<ProgressBoard>(stderr, currentTerminals().err && setup.mode == OutputMode::Plain);
    std::vector<std::unique_ptr<HandsetSlot>> slots;
    for (const std::string& path : paths) {
        slots.push_back(makeSlot(start, path, setup, board, ""));
        if (!slots.back())
            return 1;
    }

    JobDriver driver(start.interrupt);
    RecordKeeping records(setup.records, driver);
    JobChecks checks(setup.checkFiles, setup.mode);
    std::map<const HandsetJob*, HandsetSlot*> slotOf;
    for (const auto& slot : slots)
        slotOf[&driver.start(
            *slot->printer,
            checks.withCheck(withJobId(withUploadFileOf(effective, slot->name), *slot->printer, newRecordId())),
            slot->bus)] = slot.get();
    int ended = 0; // what the ends of the jobs said beyond their outcomes
    driver.onJobEnded(
        [&](HandsetJob& job) { ended = worseExitStatus(ended, finishJob(job, *slotOf.at(&job), setup, checks)); });
    driver.run();

    std::vector<ResultRow> rows;
    std::vector<JobOutcome> outcomes;
    for (const auto& job : driver.jobs()) {
        const HandsetSlot& slot = *slotOf.at(job.get());
        rows.push_back(resultOf(*job, slot.name));
        outcomes.push_back(job->outcome());
        if (setup.mode == OutputMode::Json)
            printOutputLine(recordLine(resultRecord(rows.back(), *job), {job->options().jobId, slot.name}));
    }
    if (setup.mode != OutputMode::Json)
        printTable(rows);
    reportSavedState(start.handset);
    records.sendToServer();
    return endProgram(driver, worseExitStatus(exitStatusForAll(outcomes), ended));
}

int runStation(const JobOptions& options, const BusChoice& busChoice, const JobCommandSetup& setup, int count)
{
    CommandStart start;
    if (!makeBus(start, busChoice, setup))
        return 1;
    const JobOptions effective = unattendedOptions(options, setup);
    const auto board =
        std::make_shared<ProgressBoard>(stderr, currentTerminals().err && setup.mode == OutputMode::Plain);
    // Simulated handsets are all there from the start; real and served ones come and go.
    std::unique_ptr<HandsetArrivals> arrivals;
    if (start.handset.simulated.empty())
        arrivals = std::make_unique<HandsetArrivals>();

    JobDriver driver(start.interrupt);
    RecordKeeping records(setup.records, driver);
    JobChecks checks(setup.checkFiles, setup.mode);
    driver.forgetEndedJobs();
    std::map<const HandsetJob*, std::unique_ptr<HandsetSlot>> slotOf;
    std::vector<std::unique_ptr<HandsetSlot>> endedSlots; // kept until their jobs have gone
    std::map<std::string, bool> occupied; // by path: flashed and not yet seen gone; true while its job runs
    std::map<const HandsetJob*, std::string> pathOf;
    std::map<std::string, int> jobsPerName;
    int started = 0;
    bool setupFailed = false;
    int worstStatus = 0; // a station may run for days: no list of every outcome

    if (setup.mode != OutputMode::Json) {
        const std::string what = count > 0 ? std::to_string(count) + " handset" + (count > 1 ? "s" : "")
                                           : std::string("handsets until Ctrl-C");
        std::fprintf(stderr, "quordl: waiting for %s\n", what.c_str());
    }
    const auto look = [&]() -> bool {
        endedSlots.clear();
        if (arrivals)
            arrivals->drain();
        const std::vector<std::string> listed = listHandsets(*start.handset.bus);
        // A handset whose job has ended and that is no longer listed was unplugged: the next
        // one in its place is a new handset.
        for (auto it = occupied.begin(); it != occupied.end();) {
            const bool present = std::find(listed.begin(), listed.end(), it->first) != listed.end();
            it = (!present && !it->second) ? occupied.erase(it) : std::next(it);
        }
        for (const std::string& path : listed) {
            if (count > 0 && started >= count)
                break;
            if (occupied.count(path))
                continue;
            if (!busChoice.devices.empty() &&
                std::none_of(busChoice.devices.begin(), busChoice.devices.end(),
                             [&](const std::string& wanted) { return !findHandset({path}, wanted).empty(); }))
                continue;
            const int sequence = ++jobsPerName[handsetName(path)];
            auto slot = makeSlot(start, path, setup, board, sequence > 1 ? "-" + std::to_string(sequence) : "");
            if (!slot) {
                setupFailed = true;
                return false;
            }
            const HandsetJob& job = driver.start(
                *slot->printer,
                checks.withCheck(withJobId(withUploadFileOf(effective, slot->name), *slot->printer, newRecordId())),
                slot->bus);
            slotOf[&job] = std::move(slot);
            pathOf[&job] = path;
            occupied[path] = true;
            ++started;
        }
        return count == 0 || started < count;
    };
    driver.onJobEnded([&](HandsetJob& job) {
        HandsetSlot& slot = *slotOf.at(&job);
        worstStatus = worseExitStatus(worstStatus, finishJob(job, slot, setup, checks));
        const ResultRow row = resultOf(job, slot.name);
        if (setup.mode == OutputMode::Json)
            printOutputLine(recordLine(resultRecord(row, job), {job.options().jobId, slot.name}));
        else
            printOutputLine(row.name + "  " + row.outcome + "  " + row.status + "  " + row.time);
        records.sendSoon();
        // The driver lets the job go after this; its printer and bus go at the next look.
        occupied[pathOf.at(&job)] = false;
        pathOf.erase(&job);
        endedSlots.push_back(std::move(slotOf.at(&job)));
        slotOf.erase(&job);
    });
    driver.watchArrivals(arrivals ? arrivals->fd() : -1, kStationLookInterval, look);
    driver.run();
    reportSavedState(start.handset);
    records.sendToServer();
    int status = worstStatus;
    if (setupFailed)
        status = 1;
    else if (status == 0 && count > 0 && started < count)
        status = 3; // interrupted before it had flashed what it was asked to
    return endProgram(driver, status);
}

} // namespace quor
