#pragma once
// The first step after the link opens: the handset receives the bootstrap, then the
// downloader that answers every later command.

#include "job/JobRun.h"

namespace quor {

// Looked up in the process's current folder, never in the working folder.
inline constexpr const char* kBootstrapFileName = "bootrom_c.bin";
inline constexpr const char* kDownloaderFileName = "quor_downloader.bin";

// The bootstrap goes out in one packet, whose length field has 16 bits.
inline constexpr std::size_t kMaxBootstrapSize = 0xFFFF;

bool bootTarget(JobRun& job);

} // namespace quor
