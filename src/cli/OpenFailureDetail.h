#pragma once
// The status text of a job that could not open one of its files names the file at most
// ("Fails to open a.bin", "Bootstrap open fails"); the text stays as it is, and quordl finds
// out which path was tried and why it did not open.

#include "job/JobOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quor {

// For a status text that reports a file the job could not open or read, what stands in the
// way of the file it names ("cannot open /home/op/a.bin: No such file or directory", or for
// "Fails to read" its content: "/home/op/a.bin is truncated: ..."). None for other texts, and
// when the file turns out to be fine after all.
// The options' proofs are the check's, which the job sent its images by: a file that reads well
// now but is not the one the check proved has changed since.
std::optional<std::string> openFailureDetail(const std::string& status, const JobOptions& options);

// For "Fails To download NAME" of a flash binary that does not fit a flash of `flashSize`
// bytes (it may have grown since it was checked), by how much. None otherwise: the handset
// refused or dropped the transfer, which the status text says.
std::optional<std::string> downloadFailureDetail(const std::string& status, const JobOptions& options,
                                                 std::uint64_t flashSize);

} // namespace quor
