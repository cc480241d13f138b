/*
 * Derives a per-job upload file name so that jobs sharing one set of options write separate files.
 */
#include "station/JobUploadFile.h"

#include <algorithm>

namespace quor {

namespace {

bool safeInFileName(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

} // namespace

std::string uploadFileNameFor(const std::string& fileName, const std::string& jobName)
{
    // The job name "h 1/x" gives the suffix "-h_1_x".
    std::string suffix = "-" + jobName;
    std::replace_if(
        suffix.begin(), suffix.end(), [](char c) { return !safeInFileName(c); }, '_');
    // A leading dot names a hidden file, not an extension.
    const std::size_t dot = fileName.rfind('.');
    // The last dot decides: "image.tar.gz" for job h1 becomes "image.tar-h1.gz", and ".config"
    // becomes ".config-h1".
    if (dot == std::string::npos || dot == 0)
        return fileName + suffix;
    return fileName.substr(0, dot) + suffix + fileName.substr(dot);
}

JobOptions withUploadFileOf(JobOptions options, const std::string& jobName)
{
    // An empty name stays empty rather than becoming a bare suffix.
    if (options.uploadEnabled && !options.uploadFileName.empty())
        options.uploadFileName = uploadFileNameFor(options.uploadFileName, jobName);
    return options;
}

} // namespace quor
