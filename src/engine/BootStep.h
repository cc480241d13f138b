#pragma once
// The first step after the link opens: the handset receives the bootstrap, then the
// downloader that answers every later command.

#include "job/JobOptions.h"
#include "job/JobRun.h"

#include <string>

namespace quor {

// Looked up in the job's boot folder (the process's current folder unless the front-end names
// one), never in the working folder.
inline constexpr const char* kBootstrapFileName = "bootrom_c.bin";
inline constexpr const char* kDownloaderFileName = "quor_downloader.bin";

// The bootstrap goes out in one packet, whose length field has 16 bits.
inline constexpr std::size_t kMaxBootstrapSize = 0xFFFF;

// The path a boot file is opened by: the bare name when no boot folder is set.
std::string bootFilePath(const JobOptions& options, const char* name);

bool bootTarget(JobRun& job);

} // namespace quor
