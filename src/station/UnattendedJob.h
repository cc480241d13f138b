#pragma once
// What a job of a station gets that nobody watches: a handset that stops answering is given up
// after a while instead of holding its row (and its port) for ever.

#include "job/JobOptions.h"

#include <chrono>

namespace quor {

inline constexpr std::chrono::seconds kUnattendedTimeout{30};

// The options with kUnattendedTimeout as the inactivity timeout when they set none.
inline JobOptions unattendedJob(JobOptions options)
{
    if (options.inactivityTimeout <= std::chrono::seconds::zero())
        options.inactivityTimeout = kUnattendedTimeout;
    return options;
}

} // namespace quor
