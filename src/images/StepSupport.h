#pragma once
// Small pieces every transfer step of this folder shares.

#include "images/Percent.h"
#include "job/JobRun.h"

#include <cstdint>
#include <string>

namespace quor {

// Inside a step an abort unwinds to the top of the worker; the step's buffers go with it.
inline void throwIfAborted(JobRun& job)
{
    if (job.checkAbort())
        throw abort_exception();
}

// Posts floor(done * 100 / total); nothing when there is no total.
inline void postPercent(JobRun& job, std::uint64_t done, std::uint64_t total)
{
    if (const auto percent = percentOf(done, total))
        job.postProgress(*percent);
}

// The part of a path after its last separator ('/' or '\'), or the whole path.
inline std::string fileNameOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace quor
