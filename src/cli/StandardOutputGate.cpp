#include "cli/StandardOutputGate.h"

#include "cli/StandardOutputLoss.h"

#include <climits>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>

namespace quor {

namespace {

std::atomic<int> gateInterruptFd{-1};
std::atomic<bool> ending{false};
std::atomic<bool> dropping{false}; // a reader that took nothing for a while after the request

// A pipe with room (what poll calls writable) takes PIPE_BUF bytes without blocking; other
// descriptors take at least as much.
constexpr std::size_t kPiece = PIPE_BUF;
// After a request to end, how long a reader that is merely slow gets before the rest is
// dropped: the last lines ("Process is aborted by user") reach one that reads at all.
constexpr int kGraceMs = 1000;

void startDropping()
{
    if (!dropping.exchange(true))
        std::fputs("quordl: standard output is not being read: what cannot be written is dropped\n", stderr);
}

// Waits for room on standard output. False when it should not wait any longer: a request to
// end is pending (left on its descriptor for the main loop to take), or, after one was
// taken, the grace ran out or had run out before.
bool waitForRoom()
{
    std::array<pollfd, 2> watched{pollfd{STDOUT_FILENO, POLLOUT, 0}, pollfd{gateInterruptFd.load(), POLLIN, 0}};
    while (true) {
        const bool afterRequest = ending.load();
        const int timeout = dropping.load() ? 0 : afterRequest ? kGraceMs : -1;
        const int ready = ::poll(watched.data(), afterRequest ? 1 : 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && watched[0].revents != 0)
            return true; // room, or an error that the write will meet
        if (afterRequest)
            startDropping();
        return false;
    }
}

} // namespace

StandardOutputGate::StandardOutputGate(int interruptFd)
{
    // What stdio holds goes first, in order, while nothing can be waiting yet.
    flushStandardOutput();
    ending = false;
    dropping = false;
    gateInterruptFd = interruptFd;
}

StandardOutputGate::~StandardOutputGate()
{
    gateInterruptFd = -1;
}

void StandardOutputGate::endRequested()
{
    ending = true;
}

bool StandardOutputGate::write(std::string_view bytes)
{
    if (gateInterruptFd.load() < 0)
        return false;
    if (__fpending(stdout) > 0)
        flushStandardOutput();
    while (!bytes.empty()) {
        if (!waitForRoom())
            return true; // dropped
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), std::min(bytes.size(), kPiece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            noteStandardOutputLost(written < 0 ? errno : 0);
            return true; // a reader that went away: the line is lost, as it would be with stdio
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void printOutputLine(std::string_view line)
{
    std::string whole(line);
    whole += '\n';
    if (StandardOutputGate::write(whole))
        return;
    std::fputs(whole.c_str(), stdout);
    flushStandardOutput();
}

} // namespace quor
