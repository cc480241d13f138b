#pragma once
// One check for the jobs of a command that flash the same files: eight handsets of a station
// cost one read of the images. A file is the same while its identity (device, inode, size,
// modification time) is the one it had when the check began; any file that changed, came or
// went since gets the next job a check of its own. Every job of one sharing runs the same
// options. Used from one thread.

#include "engine/PendingCheck.h"
#include "job/ImageProof.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor {

class CheckSharing {
public:
    explicit CheckSharing(PendingCheck::CheckFunction check = checkJob) : check_(std::move(check)) {}

    // The check of these options' files: the last one while every file it reads is as it was,
    // else a new one, started now.
    std::shared_ptr<PendingCheck> checkFor(const JobOptions& options);

private:
    using Identities = std::vector<std::pair<std::string, std::optional<FileIdentity>>>;

    PendingCheck::CheckFunction check_;
    Identities identities_;
    std::shared_ptr<PendingCheck> last_;
};

} // namespace quor
