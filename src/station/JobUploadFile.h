#pragma once
// Where each job of a station puts its upload. The jobs of several handsets run at once, or
// one after another in the same port, with one set of options: under the one file name they
// would all write (and rename) the same file, and every upload but the last would be lost. So
// each job uploads into the name it was given with its own name before the extension:
// "flash.bin" of handset h1 is "flash-h1.bin", of the next handset in that port
// "flash-h1-2.bin". A single job keeps the name as given.

#include "job/JobOptions.h"

#include <string>

namespace quor {

// `fileName` with `jobName` (made safe for a file name: anything but letters, digits, '.', '-'
// and '_' becomes '_') before its extension.
std::string uploadFileNameFor(const std::string& fileName, const std::string& jobName);

// The options of the job named `jobName`: its upload file named for it; unchanged without an
// upload.
JobOptions withUploadFileOf(JobOptions options, const std::string& jobName);

} // namespace quor
