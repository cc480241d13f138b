#pragma once
// What stands in the way of reading or writing a file, said with the file's full path and
// the system's reason, for quordl's own messages.

#include <string>

namespace quor {

// The path made absolute (against the current folder) and normalised.
std::string fullPath(const std::string& path);

// Empty when the file opens for reading; otherwise, for example,
// "cannot open /home/op/a.bin: No such file or directory" or
// "/home/op/images is a folder, not a file".
std::string readProblem(const std::string& path);

// Empty when the file can be created or replaced (nothing is created to find out); otherwise
// what stands in the way, in the same words.
std::string writeProblem(const std::string& path);

// "cannot <verb> <full path>: <reason of errno>".
std::string systemProblem(const char* verb, const std::string& path, int error);

} // namespace quor
