#pragma once
// A program run as a child process, the way a user or a script runs it: arguments, working
// folder and extra environment in; standard output, standard error and exit status out.
//
//   ChildProcess quordl({quordlPath(), "flash", "--simulate", state}, workspace);
//   quordl.waitForLine([](const std::string& line) { return line == "Downloading Bootstrap..."; });
//   quordl.signal(SIGINT);
//   const ProgramRun run = quordl.finish();
//   EXPECT_EQ(run.exitStatus, 3);

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quor::test {

struct ProgramRun {
    int exitStatus = -1; // 128 + signal number when a signal ended it
    std::string out;
    std::string err;

    std::vector<std::string> outLines() const;
};

class ChildProcess {
public:
    // `environment` entries "NAME=value" are added to (or replace those of) this process's.
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                 const std::vector<std::string>& environment = {});
    ~ChildProcess(); // a child still running is killed
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until a complete line satisfies the test; that line, or none when
    // the output ended or the time ran out.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& test,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void signal(int number);
    // Called with the arguments and the run of every program as it is finished (for checks
    // that look at every run of a test program).
    using RunObserver = std::function<void(const std::vector<std::string>& arguments, const ProgramRun& run)>;
    static void observeRuns(RunObserver observer);
    pid_t pid() const { return pid_; }
    // What the running program holds in memory (its resident set) and the processor time it
    // has used so far, from /proc; zero once it has ended.
    std::size_t residentBytes() const;
    std::chrono::milliseconds processorTime() const;
    // Waits for the program to end while nobody reads its standard output (its standard error
    // is read); true when it ended within the time. finish() then tells how.
    bool endsWithOutputUnread(std::chrono::milliseconds timeout);
    // Everything the program still writes, and its exit status. A program that has not ended
    // when the time runs out is killed.
    ProgramRun finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    // Moves what the pipes hold into the buffers, waiting at most `timeout`; false once both
    // have ended.
    bool pump(std::chrono::milliseconds timeout);

    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
    std::optional<int> endStatus_; // once endsWithOutputUnread saw the end
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t lineStart_ = 0; // the first output line waitForLine has not looked at
};

// Runs the program to its end.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                      const std::vector<std::string>& environment = {});

} // namespace quor::test
