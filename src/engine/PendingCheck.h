#pragma once
// A job's check while it is still being made. The check reads every file whole, which takes
// as long as inflating the images; the handset's boot is mostly fixed pauses. So the check runs
// on a thread of its own from the job's start, and the worker waits for its verdict only before
// the first step that changes the handset. The worker, the front-end that reports a refusal and
// every later job that flashes the same files share one.

#include "engine/JobCheck.h"
#include "job/JobOptions.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace quor {

class PendingCheck {
public:
    using CheckFunction = std::function<JobCheck(const JobOptions&)>;

    // Starts checking the files of `options` on a thread of its own (here, when no thread can
    // be had).
    static std::shared_ptr<PendingCheck> start(const JobOptions& options, CheckFunction check = checkJob);
    // A verdict made already.
    static std::shared_ptr<PendingCheck> made(JobCheck verdict);

    // True once the verdict is made; waits up to `timeout` for it. Any thread.
    bool waitFor(std::chrono::milliseconds timeout) const;
    // The verdict, waited for when it is not made yet. A check that threw throws here.
    const JobCheck& verdict() const;

private:
    explicit PendingCheck(std::shared_future<JobCheck> verdict);
    // A copy per caller: one shared_future object is not safe to use from two threads at once.
    std::shared_future<JobCheck> copy() const;

    mutable std::mutex mutex_;
    std::shared_future<JobCheck> verdict_; // also keeps the verdict the copies hand out
};

} // namespace quor
