/*
 * A worker thread fills made_ with the source's next bytes while the caller works. The two sides
 * hand off through mutex_ and changed_: take posts a length in wanted_, serve reads that many
 * bytes and clears wanted_, and the next take first waits for wanted_ to reach 0, then copies from
 * made_ and reads any shortfall straight from the source.
 */
#include "images/ReadAheadSource.h"

#include <algorithm>

namespace quor {

ReadAheadSource::ReadAheadSource(SectorSource& source, std::uint64_t length)
    : source_(source), left_(length), thread_([this] { serve(); })
{
}

ReadAheadSource::~ReadAheadSource()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // serve checks stopping_ only between reads, so join also waits for any read under way to end.
    changed_.notify_all();
    thread_.join();
}

void ReadAheadSource::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || wanted_ > 0; });
        if (stopping_)
            return;
        // While wanted_ is set the caller leaves made_ alone, so it is filled without the lock.
        const std::size_t length = wanted_;
        lock.unlock();
        made_.resize(length);
        const bool read = source_.take(made_);
        lock.lock();
        madeFrom_ = 0;
        failed_ = failed_ || !read;
        wanted_ = 0;
        changed_.notify_all();
    }
}

bool ReadAheadSource::waitMade(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return wanted_ == 0; });
    return !failed_;
}

bool ReadAheadSource::take(std::span<std::uint8_t> into)
{
    std::unique_lock lock(mutex_);
    if (!waitMade(lock))
        return false;
    const std::size_t given = std::min(into.size(), made_.size() - madeFrom_);
    std::copy_n(made_.begin() + static_cast<std::ptrdiff_t>(madeFrom_), given, into.begin());
    madeFrom_ += given;
    const auto rest = into.subspan(given);
    if (!rest.empty()) {
        if (!source_.take(rest)) {
            failed_ = true;
            return false;
        }
        // Direct reads count against left_ too, so the source is never asked for more than the
        // constructor's length in all.
        left_ -= std::min<std::uint64_t>(left_, rest.size());
    }
    if (madeFrom_ == made_.size() && left_ > 0) {
        // The next read is guessed to be as long as this take, capped by what is left; with left_
        // at 10 and a 4-byte take, 4 bytes are read ahead.
        wanted_ = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left_));
        left_ -= wanted_;
        changed_.notify_all();
    }
    return true;
}

} // namespace quor
