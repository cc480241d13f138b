#pragma once
// One handset's job in the station, on the window thread: a job of its own on the handset's
// narrowed bus, its own flash values (handsets of different flash sizes run side by side), its
// inbox, its log and its abort handshake. Its flash values start where every job's do, until
// its handset describes its flash. It keeps what its row shows: progress, the last
// status text, the time since Start, and how the job ended.

#include "app/AbortWaiter.h"
#include "app/DialogJobWindow.h"
#include "engine/FlashInfoStore.h"
#include "job/FlashValues.h"
#include "job/JobLog.h"
#include "job/JobLogWindow.h"
#include "job/JobRun.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quor {

class DownloadJob;
class UsbBus;

class StationJob : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // `bus` shows the one handset this job is for.
    StationJob(std::shared_ptr<UsbBus> bus, JobTiming timing, QObject* parent = nullptr);
    ~StationJob() override; // stops the job

    void start(JobOptions options, std::shared_ptr<RecordSink> records, StationFacts facts);
    // The abort handshake, answered in the background; ignored unless the job runs.
    void abort();

    bool running() const { return running_; }
    // From abort() until the job has ended and the wait for the worker is over.
    bool aborting() const { return aborting_ || waiter_.waiting(); }
    bool abortWaitOngoing() const { return waiter_.waiting(); }
    bool ended() const { return !running_ && outcome_ != JobOutcome::NotRun; }

    int progress() const { return progress_; }
    const QString& status() const { return status_; }
    // Why the handset did not open or was given up, with what to do; empty otherwise.
    const QString& statusHint() const { return hint_; }
    std::chrono::seconds elapsed() const;
    JobOutcome outcome() const { return outcome_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::shared_ptr<JobLog>& log() const { return log_; }

signals:
    // Something the row shows changed.
    void changed();
    // The job has ended and the wait for the worker (if any) is over.
    void finished();

protected:
    bool event(QEvent* event) override;

private:
    void handleMessages();
    void handle(const JobMessage& message);
    void end(JobOutcome outcome, std::vector<std::string> warnings);
    void explainLinkTrouble();

    std::shared_ptr<FlashValues> flash_ = std::make_shared<FlashValues>();
    FlashInfoStore flashInfo_;
    DialogJobWindow window_;
    std::shared_ptr<JobLog> log_ = std::make_shared<JobLog>();
    JobLogWindow logWindow_{window_, log_};
    std::unique_ptr<DownloadJob> job_;
    AbortWaiter waiter_;
    std::uint64_t run_ = 0;

    bool running_ = false;
    bool aborting_ = false;
    int progress_ = 0;
    QString status_;
    QString hint_;
    Clock::time_point startedAt_{};
    Clock::time_point endedAt_{};
    JobOutcome outcome_ = JobOutcome::NotRun;
    std::vector<std::string> warnings_;
};

} // namespace quor
