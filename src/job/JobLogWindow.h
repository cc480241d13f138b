#pragma once
// A window in front of another that writes what the worker reports into a job log on the way
// through, on the worker's thread: the log then holds every status text in the order and at
// the time it was sent, also those a busy window merges or drops.

#include "job/JobLog.h"
#include "job/JobWindow.h"

#include <memory>

namespace quor {

class JobLogWindow : public JobWindow {
public:
    JobLogWindow(JobWindow& inner, std::shared_ptr<JobLog> log) : inner_(inner), log_(std::move(log)) {}

    bool exists() const override { return inner_.exists(); }
    bool deliver(JobMessage message) override
    {
        if (!inner_.exists())
            return false;
        log_->take(message);
        return inner_.deliver(std::move(message));
    }

    const std::shared_ptr<JobLog>& log() const { return log_; }

private:
    JobWindow& inner_;
    std::shared_ptr<JobLog> log_;
};

} // namespace quor
