/*
 * Tracks the current session and wakes waiting calls when it ends. begin() hands out rising ids
 * from 1; end() and shutDown() clear the atomic live id and notify. The waits return once live(id)
 * turns false.
 */
#include "sim/HandsetSession.h"

namespace quor {

HandsetSession::Id HandsetSession::begin()
{
    current_ = ++last_;
    open_ = true;
    liveId_ = current_;
    return current_;
}

void HandsetSession::end()
{
    open_ = false;
    liveId_ = 0;
    released_.notify_all();
}

void HandsetSession::shutDown()
{
    shutDown_ = true;
    liveId_ = 0;
    released_.notify_all();
}

void HandsetSession::waitForEnd(std::unique_lock<std::mutex>& lock, Id id)
{
    released_.wait(lock, [&] { return !live(id); });
}

void HandsetSession::waitForEnd(std::unique_lock<std::mutex>& lock, Id id, Clock::time_point until)
{
    released_.wait_until(lock, until, [&] { return !live(id); });
}

} // namespace quor
