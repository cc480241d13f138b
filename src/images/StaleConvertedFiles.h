#pragma once
// Converted customization files that a killed run (SIGKILL, a power cut) left in a working
// folder. Each is named "<source path>.flash.thread<kernel thread id>" and, while its owner
// lives, held (TemporaryFile::createHeld): a file of that name that nobody holds any more is
// one of ours whose owner is gone, and the next run in the folder deletes it. Files of other
// names, and files still held by a live program, are never touched.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quor {

// The converted file's name for that source, made by that thread.
std::string convertedFilePath(const std::string& sourcePath, pid_t threadId);

// Whether a file name has the converted file's form: a non-empty source name, ".flash.thread",
// then the thread id's digits and nothing else.
bool isConvertedFileName(const std::string& fileName);

// Deletes the converted files in the folder (not below it) that no live owner holds; returns
// their paths.
std::vector<std::filesystem::path> sweepStaleConvertedFiles(const std::filesystem::path& folder);

} // namespace quor
