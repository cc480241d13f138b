/*
 * Drives a set of HandsetJob objects from one thread. start() appends a job together with a
 * parallel "reported" flag, and run() loops: it polls the interrupt descriptor, each unended job's
 * wake descriptor and, optionally, an arrivals descriptor, then pumps every job and fires
 * onJobEnded once per job. A taken interrupt sets interrupted_, which also stops further arrival
 * looks, and is passed to every job. keepRecords has to come before start() for a job to get the
 * sink. With forgetEndedJobs, reported jobs are erased after each turn.
 */
#include "cli/JobDriver.h"

#include "cli/StandardOutputGate.h"

#include <algorithm>
#include <poll.h>

namespace quor {

namespace {

// How often the progress lines' clocks move, and a handshake's answer is looked at, while
// nothing is reported.
constexpr auto kTick = std::chrono::milliseconds(250);

} // namespace

JobDriver::JobDriver(InterruptSignal& interrupt) : interrupt_(interrupt) {}

HandsetJob& JobDriver::start(ReportPrinter& printer, const JobOptions& options, std::shared_ptr<UsbBus> bus)
{
    // jobs_ and reported_ must stay the same length and aligned by index, since run() and
    // forgetEnded() index both with the same i.
    jobs_.push_back(std::make_unique<HandsetJob>(printer, options, std::move(bus)));
    reported_.push_back(false);
    HandsetJob& job = *jobs_.back();
    // The sink is read at this moment, before job.start(), so a later keepRecords call does not
    // reach jobs already started.
    if (recordSink_)
        job.keepRecords(recordSink_, stationFacts_);
    job.start();
    return job;
}

void JobDriver::keepRecords(std::shared_ptr<RecordSink> sink, StationFacts facts)
{
    recordSink_ = std::move(sink);
    stationFacts_ = std::move(facts);
}

void JobDriver::watchArrivals(int fd, std::chrono::milliseconds interval, std::function<bool()> look)
{
    arrivalsFd_ = fd;
    arrivalsInterval_ = interval;
    lookForArrivals_ = std::move(look);
}

bool JobDriver::allEnded() const
{
    return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->ended(); });
}

bool JobDriver::workerLeftRunning() const
{
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->workerLeftRunning(); });
}

void JobDriver::forgetEnded()
{
    // Walks from the back so that erasing index i leaves the indices still to visit unchanged:
    // with three jobs, erasing 2 and then 0 touches the right ones.
    for (std::size_t i = jobs_.size(); i-- > 0;) {
        // An unreported job is kept so its onJobEnded call still happens.
        if (!reported_[i] || jobs_[i]->workerLeftRunning())
            continue;
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
        reported_.erase(reported_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void JobDriver::run()
{
    using Clock = std::chrono::steady_clock;
    // Looks happen only when a callback was given; nextLook starts at now, so the first turn looks
    // at once.
    bool watching = static_cast<bool>(lookForArrivals_);
    Clock::time_point nextLook = Clock::now();
    while (true) {
        if (watching && !interrupted_ && Clock::now() >= nextLook) {
            watching = lookForArrivals_();
            nextLook = Clock::now() + arrivalsInterval_;
        }
        // With no watch and no jobs this breaks on the first turn; with a watch, only once the
        // look returned false or a signal came, and every job has ended.
        if (!(watching && !interrupted_) && allEnded())
            break;

        std::vector<pollfd> watched;
        watched.push_back({interrupt_.fd(), POLLIN, 0});
        bool behind = false;
        for (const auto& job : jobs_) {
            if (job->ended())
                continue;
            watched.push_back({job->wakeFd(), POLLIN, 0});
            // A job with queued messages makes the poll below return at once, so its next batch
            // follows right after a look at the signals.
            behind = behind || job->hasWaitingMessages();
        }
        const bool arrivals = watching && !interrupted_ && arrivalsFd_ >= 0;
        if (arrivals)
            watched.push_back({arrivalsFd_, POLLIN, 0});
        // Behind: only a look at the signals before the next batch.
        ::poll(watched.data(), watched.size(), behind ? 0 : static_cast<int>(kTick.count()));

        // Slot 0 is always the interrupt descriptor; every signal taken, not just the first, is
        // passed to all jobs.
        if ((watched[0].revents & POLLIN) && interrupt_.take()) {
            interrupted_ = true;
            StandardOutputGate::endRequested();
            for (const auto& job : jobs_)
                job->interrupt();
        }
        // watched.back() is the arrivals descriptor only because it was pushed last when arrivals
        // is true.
        if (arrivals && (watched.back().revents & POLLIN))
            nextLook = Clock::now(); // looked at, and drained, by the next turn's look
        // onJobEnded fires on the turn a job is first seen ended, and reported_[i] keeps it from
        // firing again.
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            HandsetJob& job = *jobs_[i];
            job.pump();
            if (job.ended() && !reported_[i]) {
                reported_[i] = true;
                if (onJobEnded_)
                    onJobEnded_(job);
            }
        }
        // Runs after the pumping loop, so indices stay stable while jobs are pumped and reported.
        if (forgetEnded_)
            forgetEnded();
    }
}

} // namespace quor
