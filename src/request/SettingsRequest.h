#pragma once
// A job's options taken from the settings: the snapshot the desktop program takes at Start,
// and what quordl starts from (a --settings file, else the desktop program's defaults).

#include "job/JobOptions.h"

#include <string>

namespace quor {

class DownloadSettings;

// The working folder, the boot files folder, the four lists, the erase and upload options, the inactivity timeout
// (a negative one is none) and the verify after the downloads. No proofs: those are the
// check's.
JobOptions requestFromSettings(const DownloadSettings& settings);

// The same of the desktop program's defaults.
JobOptions defaultRequest();

// The same of a settings file, read as the desktop program reads it (the defaults where it
// cannot be read).
JobOptions requestFromSettingsFile(const std::string& path);

} // namespace quor
