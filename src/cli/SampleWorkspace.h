#pragma once
// The sample working folder: a small set of files of every kind a job programs, plus boot
// files that the simulated handset accepts, so that a whole job can be tried without a
// handset. Everything in it is generated, so the same folder comes out on every machine.

#include <string>
#include <vector>

namespace quor {

struct SampleFile {
    std::string name;
    std::string purpose;
};

// The files of the folder, in the order they are written.
const std::vector<SampleFile>& sampleWorkspaceFiles();

// Writes (or rewrites) every file into the folder, creating it when needed. Empty when all
// went well, else the first problem.
std::string writeSampleWorkspace(const std::string& folder);

} // namespace quor
