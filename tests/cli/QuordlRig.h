#pragma once
// What the quordl tests share: the built program, and a scratch copy of the sample workspace
// with a state folder for its simulated handset.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quor::test {

inline std::string quordlPath()
{
    return QUORDL_PATH;
}

// The last session of the simulated handset whose state folder is given (its session.json)
// saw no protocol violation. No session yet is none.
inline void expectSessionWithoutViolations(const std::filesystem::path& state)
{
    const std::filesystem::path file = state / "session.json";
    if (!std::filesystem::exists(file))
        return;
    const std::string json = readFileText(file);
    const std::string none = "\"violations\": []";
    EXPECT_NE(json.find(none), std::string::npos) << "the simulated handset saw protocol violations:\n" << json;
}

// The sample workspace copied to a scratch folder (jobs write into their working folder),
// and an empty handset state folder holding the workspace's handset.ini plus `extraIni`.
// The handset is strict; its last session is checked for violations when the rig goes.
class SampleRig {
public:
    explicit SampleRig(const std::string& extraIni = {})
    {
        std::filesystem::copy(QUOR_SAMPLE_WORKSPACE, workspace());
        std::filesystem::create_directory(state());
        dir_.write("state/handset.ini", readFileText(workspace() / "handset.ini") + "\n" + extraIni);
    }
    ~SampleRig() { expectSessionWithoutViolations(state()); }

    std::filesystem::path workspace() const { return dir_.path() / "workspace"; }
    std::filesystem::path state() const { return dir_.path() / "state"; }

    // quordl flash on the simulated handset, with the arguments after it.
    std::vector<std::string> flash(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> arguments = {quordlPath(), "flash", "--simulate", state().string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

private:
    TempDir dir_;
};

// Every file of the sample workspace, in one job.
inline const std::vector<std::string> kAllSampleFiles = {
    "--bin", "firmware.wpb", "--bin", "firmware.bin", "--e2p",  "params.e2p",
    "--cus", "custom.cus",   "--cus", "cus.fdi",      "--nand", "content.wpb",
};

} // namespace quor::test
