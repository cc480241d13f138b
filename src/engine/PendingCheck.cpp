/*
 * Holds a job's check verdict as a shared_future under a mutex: start runs the check through
 * std::async, made wraps a verdict known already, and waitFor and verdict each work on their own
 * locked copy.
 */
#include "engine/PendingCheck.h"

#include <system_error>
#include <utility>

namespace quor {

PendingCheck::PendingCheck(std::shared_future<JobCheck> verdict) : verdict_(std::move(verdict)) {}

std::shared_ptr<PendingCheck> PendingCheck::start(const JobOptions& options, CheckFunction check)
{
    // The check gets its own copy: the job's options go on without it.
    const auto run = [check = std::move(check), options]() { return check(options); };
    std::future<JobCheck> verdict;
    try {
        verdict = std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        // std::async throws std::system_error when it cannot start a thread; the check then runs
        // here, on the caller's thread, so start returns with the verdict already made.
        std::promise<JobCheck> here;
        here.set_value(run());
        verdict = here.get_future();
    }
    // new rather than make_shared, since the constructor is private.
    return std::shared_ptr<PendingCheck>(new PendingCheck(verdict.share()));
}

std::shared_ptr<PendingCheck> PendingCheck::made(JobCheck verdict)
{
    std::promise<JobCheck> promise;
    promise.set_value(std::move(verdict));
    return std::shared_ptr<PendingCheck>(new PendingCheck(promise.get_future().share()));
}

std::shared_future<JobCheck> PendingCheck::copy() const
{
    std::lock_guard lock(mutex_);
    return verdict_;
}

bool PendingCheck::waitFor(std::chrono::milliseconds timeout) const
{
    return copy().wait_for(timeout) == std::future_status::ready;
}

const JobCheck& PendingCheck::verdict() const
{
    return copy().get();
}

} // namespace quor
