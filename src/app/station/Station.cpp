#include "app/station/Station.h"

#include "link/HandsetArrivals.h"
#include "link/SinglePathBus.h"
#include "station/JobUploadFile.h"
#include "station/UnattendedJob.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <system_error>
#include <utility>

namespace quor {

Station::Station(std::shared_ptr<UsbBus> bus, JobTiming timing, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), timing_(timing)
{
    session_.seen(listed());
    lookTimer_.start(kLookIntervalMs, this);
}

Station::~Station()
{
    shutDown();
}

void Station::watchArrivals()
{
    if (arrivals_ || shutDown_)
        return;
    try {
        arrivals_ = std::make_unique<HandsetArrivals>();
    } catch (const std::system_error&) {
        return; // the look once a second still finds them
    }
    arrivalsNotifier_ = new QSocketNotifier(arrivals_->fd(), QSocketNotifier::Read, this);
    connect(arrivalsNotifier_, &QSocketNotifier::activated, this, &Station::look);
}

std::vector<StationSession::Listed> Station::listed()
{
    std::vector<StationSession::Listed> handsets;
    for (std::string& path : listHandsets(*bus_)) {
        OpenFailure access;
        const StationRow* row = session_.presentRow(path);
        // Our own job holds it: asking would only find it busy.
        if (!row || row->job != RowJob::Running)
            access = bus_->checkAccess(path);
        handsets.push_back({std::move(path), std::move(access)});
    }
    return handsets;
}

void Station::look()
{
    if (shutDown_)
        return;
    if (arrivals_)
        arrivals_->drain();
    const bool changed = session_.seen(listed());
    std::erase_if(jobs_, [this](const auto& entry) {
        return !session_.row(entry.first) && !entry.second->running() && !entry.second->abortWaitOngoing();
    });
    if (changed)
        emit rowsChanged();
    if (stationMode_ && armed_)
        for (const std::uint64_t row : session_.rowsForArrivals())
            startJob(row, *armed_);
}

bool Station::takesStart() const
{
    if (stationMode_)
        return true;
    const auto& rows = session_.rows();
    // A handset another program holds, or that may not be opened, is no second handset to
    // flash: the single-handset job passes it over and says so.
    const auto flashable = std::count_if(rows.begin(), rows.end(),
                                         [](const StationRow& row) { return row.present && !row.access.failed(); });
    return flashable > 1 ||
           std::any_of(rows.begin(), rows.end(), [](const StationRow& row) { return row.job != RowJob::None; });
}

int Station::startAll(const JobOptions& options)
{
    if (shutDown_)
        return 0;
    clearFinished();
    const std::vector<std::uint64_t> rows = session_.rowsForStart();
    for (const std::uint64_t row : rows)
        startJob(row, options);
    if (stationMode_)
        armed_ = options;
    return static_cast<int>(rows.size());
}

void Station::startJob(std::uint64_t rowId, const JobOptions& options)
{
    const StationRow* row = session_.row(rowId);
    if (!row)
        return;
    std::unique_ptr<StationJob>& job = jobs_[rowId];
    if (!job) {
        job = std::make_unique<StationJob>(std::make_shared<SinglePathBus>(bus_, row->path), timing_, this);
        connect(job.get(), &StationJob::changed, this, [this, rowId] { emit rowChanged(rowId); });
        // Queued: what the end sets off (the window closing, say) may delete the job, which must
        // have returned from its own event by then.
        connect(
            job.get(), &StationJob::finished, this, [this, rowId] { jobFinished(rowId); }, Qt::QueuedConnection);
    }
    // Each job its own upload file: the first of a handset's name gets it plain, the next in
    // that port the count as well.
    const int sequence = ++jobsPerName_[row->name];
    JobOptions own =
        unattendedJob(withUploadFileOf(options, sequence > 1 ? row->name + "-" + std::to_string(sequence) : row->name));
    own.jobId.clear(); // each job its own record
    StationFacts facts = records_.facts ? records_.facts() : StationFacts{};
    facts.deviceName = row->name;
    session_.jobStarted(rowId);
    job->start(std::move(own), records_.sink ? records_.sink() : nullptr, std::move(facts));
    emit rowChanged(rowId);
}

void Station::jobFinished(std::uint64_t row)
{
    const auto found = jobs_.find(row);
    if (found == jobs_.end())
        return;
    session_.jobEnded(row, found->second->outcome(), found->second->warnings());
    if (records_.jobEnded)
        records_.jobEnded();
    emit rowChanged(row);
    emit jobEnded(row);
    // Last: the window may close (and stop everything) on it.
    if (!anyRunning() && !abortWaitOngoing())
        emit allEnded();
}

void Station::abort(std::uint64_t row)
{
    if (const auto it = jobs_.find(row); it != jobs_.end())
        it->second->abort();
}

void Station::abortAll()
{
    // The operator wants the station to stop: arrivals are no longer flashed either.
    armed_.reset();
    for (auto& [row, job] : jobs_)
        job->abort();
}

void Station::clearFinished()
{
    session_.clearFinished();
    std::erase_if(jobs_, [this](const auto& entry) {
        return !session_.row(entry.first) && !entry.second->running() && !entry.second->abortWaitOngoing();
    });
    emit rowsChanged();
}

void Station::setSelected(std::uint64_t row, bool selected)
{
    session_.setSelected(row, selected);
}

void Station::setStationMode(bool on)
{
    if (stationMode_ == on)
        return;
    stationMode_ = on;
    if (!on)
        armed_.reset();
    emit stationModeChanged(on);
    emit rowsChanged();
}

// By the session, which hears of a job's end last: a job that has ended but whose end is still
// on its way counts as running, so that nothing closes before every end has been taken.
bool Station::anyRunning() const
{
    return session_.anyRunning();
}

bool Station::aborting() const
{
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& entry) { return entry.second->aborting(); });
}

bool Station::abortWaitOngoing() const
{
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& entry) { return entry.second->abortWaitOngoing(); });
}

const StationJob* Station::job(std::uint64_t row) const
{
    const auto it = jobs_.find(row);
    return it == jobs_.end() ? nullptr : it->second.get();
}

void Station::shutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    armed_.reset();
    lookTimer_.stop();
    delete arrivalsNotifier_;
    arrivalsNotifier_ = nullptr;
    jobs_.clear(); // each stops its job
    arrivals_.reset();
}

void Station::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == lookTimer_.timerId())
        look();
    else
        QObject::timerEvent(event);
}

} // namespace quor
