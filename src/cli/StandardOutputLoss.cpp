#include "cli/StandardOutputLoss.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace quor {

namespace {

std::atomic<int> firstLoss{0};

} // namespace

void noteStandardOutputLost(int error)
{
    int none = 0;
    firstLoss.compare_exchange_strong(none, error != 0 ? error : EIO);
}

void guardClosedStandardOutput()
{
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF)
        return;
    noteStandardOutputLost(EBADF);
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd == STDIN_FILENO)
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); // standard input was closed too: it keeps that one
    if (fd > STDOUT_FILENO)
        ::close(fd);
}

void flushStandardOutput()
{
    errno = 0;
    if (std::fflush(stdout) != 0)
        noteStandardOutputLost(errno);
}

int statusWithOutputChecked(int status)
{
    flushStandardOutput();
    std::cout.flush(); // --help and --version come through iostreams, which write through stdio
    flushStandardOutput();
    if (std::ferror(stdout) || std::cout.bad())
        noteStandardOutputLost(0); // an automatic flush failed earlier: its reason is gone
    const int error = firstLoss.load();
    if (error == 0)
        return status;
    std::fprintf(stderr, "quordl: cannot write standard output: %s\n", std::strerror(error));
    return status == 0 ? 1 : status;
}

} // namespace quor
