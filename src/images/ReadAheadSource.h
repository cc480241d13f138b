#pragma once
// A source whose next bytes are made on a thread of its own while the caller does something
// else: the sector walk reads the next sector back from the handset while the bytes it will be
// compared with are inflated. It guesses that the next take is as long as the last one (the
// sectors of a region are alike); a take of another length is served from what was made and
// the rest taken at once, so any order of lengths gives the same bytes as the source itself.

#include "images/SectorCompareWrite.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace quor {

class ReadAheadSource final : public SectorSource {
public:
    // Reads at most `length` bytes of `source` (whatever is left of it when this starts), which
    // nobody else may use until this is gone.
    ReadAheadSource(SectorSource& source, std::uint64_t length);
    // Waits for a read under way.
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    bool take(std::span<std::uint8_t> into) override;

private:
    void serve();
    // Waits for the read under way; false when it failed.
    bool waitMade(std::unique_lock<std::mutex>& lock);

    SectorSource& source_;
    std::uint64_t left_; // of `length`, not yet asked of the source

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> made_; // read ahead, not yet taken: made_[madeFrom_..]
    std::size_t madeFrom_ = 0;
    std::size_t wanted_ = 0; // the length the thread is to read next; 0 when idle
    bool failed_ = false;    // the source could not give bytes asked of it
    bool stopping_ = false;
    std::thread thread_; // last: it starts once the rest is in place
};

} // namespace quor
