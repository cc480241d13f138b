/*
 * Starts a program with fork and execve in a given folder and captures its stdout and stderr
 * through nonblocking pipes. pump reads whatever is ready, waitForLine scans the captured stdout
 * line by line from lineStart_, and finish drains the pipes, reaps the child (killing it at the
 * deadline), and returns a ProgramRun that an optional process-wide observer also receives. Each
 * child's environment is the test's own, overridden by the caller's entries, with XDG_DATA_HOME
 * pointed at a scratch folder unless the caller gives one. The /proc readers report the running
 * child's memory and processor time. The destructor kills and reaps a child that finish never
 * reaped.
 */
#include "ChildProcess.h"

#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quor::test {

namespace {

// quordl keeps a record of every job in the user's data folder; the programs the tests run keep
// theirs in a scratch folder of this test program instead.
const std::string& scratchDataHome()
{
    // One scratch folder is shared by every child of this test program. It is created on first use
    // and removed when the program exits.
    static const TempDir folder;
    static const std::string entry = "XDG_DATA_HOME=" + folder.path().string();
    return entry;
}

ChildProcess::RunObserver& runObserver()
{
    static ChildProcess::RunObserver observer;
    return observer;
}

// A caller's entry replaces any inherited entry with the same name, and the caller's entries come
// last. For example, an extra "HOME=/x" replaces the inherited HOME, and the scratch XDG_DATA_HOME
// is placed first among the extras.
std::vector<std::string> mergedEnvironment(std::vector<std::string> extra)
{
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    if (std::none_of(extra.begin(), extra.end(),
                     [&](const std::string& added) { return nameOf(added) == "XDG_DATA_HOME"; }))
        extra.insert(extra.begin(), scratchDataHome());
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string current = *entry;
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced || nameOf(added) == nameOf(current);
        if (!replaced)
            merged.push_back(current);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers point into texts, which must stay alive and unresized until execve. The trailing
// null is the terminator that execve needs.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// End of file or a real error closes the descriptor and sets it to -1, which later polls then
// ignore. EAGAIN and EINTR leave it open for another try.
int readInto(int& fd, std::string& buffer)
{
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
        buffer.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        fd = -1;
    }
    return static_cast<int>(got);
}

} // namespace

// A trailing newline gives no empty last line, but a blank line in the middle stays: "a\n\nb\n"
// gives "a", "", "b".
std::vector<std::string> ProgramRun::outLines() const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           const std::vector<std::string>& environment)
    : arguments_(arguments)
{
    // Everything execve needs is prepared before fork, because the child must not allocate memory.
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    const std::vector<char*> argv = pointersTo(argumentTexts);
    const std::vector<char*> envp = pointersTo(environmentTexts);
    const std::string directory = folder.string();

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these pipes out of other children. dup2 clears the flag on the new stdout
    // and stderr descriptors.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on: the test process has other threads. The
        // folder is changed by the system call itself: a preloaded library (umockdev's) wraps
        // chdir() with a lock that another thread of the test process may have held at the
        // fork, and the child would wait for it forever.
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // The 126 and 127 exit codes separate a failed folder change from a failed exec. argv[0]
        // must be a path, since execve does not search PATH.
        if (::syscall(SYS_chdir, directory.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    // A child that finish or endsWithOutputUnread never reaped is killed and reaped, so no zombie
    // is left behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

// poll skips descriptors that are already -1. A hang-up wakes it, and the read that follows
// returns 0 and closes that pipe. The return value tells whether any pipe is still open.
bool ChildProcess::pump(std::chrono::milliseconds timeout)
{
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    pollfd watched[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(timeout.count())) > 0) {
        if (watched[0].revents)
            readInto(outFd_, out_);
        if (watched[1].revents)
            readInto(errFd_, err_);
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

std::optional<std::string> ChildProcess::waitForLine(const std::function<bool(const std::string&)>& test,
                                                     std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // lineStart_ survives across calls, so each complete line is tested only once. A line
        // without its newline yet waits for the next pump.
        for (std::size_t end; (end = out_.find('\n', lineStart_)) != std::string::npos;) {
            const std::string line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            if (test(line))
                return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Reads in slices of at most 100 ms. It gives up at the deadline, or when both pipes are
        // closed and no line has matched.
        if (left.count() <= 0 || !pump(std::min(left, std::chrono::milliseconds(100))))
            return std::nullopt;
    }
}

std::size_t ChildProcess::residentBytes() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        // "VmRSS:     5120 kB" gives 5120 * 1024 bytes. The result is 0 when the process no longer
        // has a status file.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024; // in kB
    }
    return 0;
}

std::chrono::milliseconds ChildProcess::processorTime() const
{
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name, in parentheses, may hold spaces: count the fields after it.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // The first field after ')' is field 3, the state; fields 14 and 15 are user and system ticks.
    // For example, 230 + 20 ticks at 100 ticks per second gives 2500 ms.
    for (int number = 3; fields >> field; ++number) {
        if (number == 14)
            user = std::stoull(field);
        if (number == 15) {
            system = std::stoull(field);
            break;
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(ticksPerSecond));
}

void ChildProcess::signal(int number)
{
    if (pid_ > 0)
        ::kill(pid_, number);
}

bool ChildProcess::endsWithOutputUnread(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Waits for the child to exit while draining only stderr, so stdout stays unread. The reaped
    // status is kept and pid_ is cleared, so finish does not wait again.
    while (!endStatus_ && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            endStatus_ = status;
            pid_ = -1;
            break;
        }
        pollfd watched{errFd_, POLLIN, 0};
        if (errFd_ >= 0 && ::poll(&watched, 1, 50) > 0)
            readInto(errFd_, err_);
        else if (errFd_ < 0)
            ::usleep(50000);
    }
    return endStatus_.has_value();
}

ProgramRun ChildProcess::finish(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Drains both pipes until they close or the deadline passes.
    while (std::chrono::steady_clock::now() < deadline && pump(std::chrono::milliseconds(100))) {
    }
    ProgramRun run;
    // An exit already reaped by endsWithOutputUnread supplies the status here.
    int status = endStatus_.value_or(0);
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL); // it outlived the test's patience
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    pid_ = -1;
    // Reads whatever was still buffered in the pipes after the child has been reaped.
    while (pump(std::chrono::milliseconds(0))) {
    }
    // Ends by signal are reported as 128 plus the signal number, so a SIGKILL at the deadline
    // gives 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = out_;
    run.err = err_;
    // The observer, when set, sees every finished run with its arguments, whichever test started
    // it.
    if (runObserver())
        runObserver()(arguments_, run);
    return run;
}

void ChildProcess::observeRuns(RunObserver observer)
{
    runObserver() = std::move(observer);
}

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                      const std::vector<std::string>& environment)
{
    // A one-shot run that uses finish's default timeout; the child is reaped before the result is
    // returned.
    ChildProcess child(arguments, folder, environment);
    return child.finish();
}

} // namespace quor::test
