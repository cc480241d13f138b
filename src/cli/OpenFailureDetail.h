#pragma once
// The status text of a job that could not open one of its files names the file at most
// ("Fails to open a.bin", "Bootstrap open fails"); the text stays as it is, and quordl finds
// out which path was tried and why it did not open.

#include <optional>
#include <string>

namespace quor {

class DownloadSettings;

// For a status text that reports a file the job could not open or read, what stands in the
// way of the file it names ("cannot open /home/op/a.bin: No such file or directory"). None for
// other texts, and when the file turns out to open after all (then it was its content).
std::optional<std::string> openFailureDetail(const std::string& status, const DownloadSettings& settings);

} // namespace quor
