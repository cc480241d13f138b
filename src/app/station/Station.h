#pragma once
// The desktop station: every handset the window sees (USB and running simulators, looked for
// again whenever the arrivals watch says something changed, and once a second besides), a job
// per handset at Start, and in station mode a job for each handset as it arrives, with the
// options of the last Start. The session decides which rows a Start or an arrival flashes;
// this runs their jobs and tells the panel what changed.

#include "app/station/StationJob.h"
#include "job/JobOptions.h"
#include "job/JobRun.h"
#include "station/StationSession.h"

#include <QBasicTimer>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace quor {

class HandsetArrivals;
class UsbBus;

class Station : public QObject {
    Q_OBJECT
public:
    // What each job needs beyond its options: where its record goes and what the station knows
    // of itself; asked at each job's start.
    struct Records {
        std::function<std::shared_ptr<RecordSink>()> sink;
        std::function<StationFacts()> facts;
        std::function<void()> jobEnded;
    };

    Station(std::shared_ptr<UsbBus> bus, JobTiming timing, QObject* parent = nullptr);
    ~Station() override;

    // Looks for handsets when the system says one came or went (real ones and simulators);
    // without it the station looks once a second.
    void watchArrivals();
    // Lists the handsets now and, in station mode, starts the jobs of those that arrived.
    void look();

    // Whether a Start goes to the station rather than to the window's single job: in station
    // mode, or while it sees more than one handset or has jobs to show.
    bool takesStart() const;
    // Flashes every selected handset with these options; in station mode they also flash the
    // handsets that arrive from now on. The number of jobs started.
    int startAll(const JobOptions& options);
    void abort(std::uint64_t row);
    void abortAll();
    void clearFinished();
    void setSelected(std::uint64_t row, bool selected);

    void setStationMode(bool on);
    bool stationMode() const { return stationMode_; }
    void setRecords(Records records) { records_ = std::move(records); }

    bool anyRunning() const;
    bool aborting() const;
    bool abortWaitOngoing() const;
    const StationSession& session() const { return session_; }
    // The row's job, when it has had one.
    const StationJob* job(std::uint64_t row) const;
    // Stops every job; nothing starts afterwards.
    void shutDown();

    static constexpr int kLookIntervalMs = 1000;

signals:
    // Rows came, went or changed access.
    void rowsChanged();
    // A row's job changed what its row shows.
    void rowChanged(std::uint64_t row);
    // The last running job has ended and no abort wait is under way.
    void allEnded();
    // A job has ended.
    void jobEnded(std::uint64_t row);
    void stationModeChanged(bool on);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void startJob(std::uint64_t row, const JobOptions& options);
    void jobFinished(std::uint64_t row);
    std::vector<StationSession::Listed> listed();

    std::shared_ptr<UsbBus> bus_;
    JobTiming timing_;
    StationSession session_;
    std::map<std::uint64_t, std::unique_ptr<StationJob>> jobs_;
    std::optional<JobOptions> armed_;        // station mode: the options arrivals are flashed with
    std::map<std::string, int> jobsPerName_; // jobs started this session, by handset name
    bool stationMode_ = false;
    bool shutDown_ = false;
    Records records_;
    std::unique_ptr<HandsetArrivals> arrivals_;
    QSocketNotifier* arrivalsNotifier_ = nullptr;
    QBasicTimer lookTimer_;
};

} // namespace quor
