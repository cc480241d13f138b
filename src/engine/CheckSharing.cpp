#include "engine/CheckSharing.h"

namespace quor {

std::shared_ptr<PendingCheck> CheckSharing::checkFor(const JobOptions& options)
{
    // Taken before the check reads anything: a file written while it is read is seen as
    // changed by the next job.
    Identities now;
    for (std::string& path : filesReadByCheck(options)) {
        auto identity = identityOfPath(path);
        now.emplace_back(std::move(path), identity);
    }
    if (!last_ || now != identities_) {
        last_ = PendingCheck::start(options, check_);
        identities_ = std::move(now);
    }
    return last_;
}

} // namespace quor
