#include "job/InterruptSignal.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace quor {

namespace {

sigset_t interruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

InterruptSignal::InterruptSignal()
{
    const sigset_t set = interruptSet();
    // pthread_sigmask returns its error and leaves errno alone.
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "blocking SIGINT, SIGTERM and SIGHUP");
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        const int error = errno;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
}

InterruptSignal::~InterruptSignal()
{
    // A signal still pending would otherwise end the program the moment it is unblocked.
    while (take()) {
    }
    const sigset_t set = interruptSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool InterruptSignal::take()
{
    signalfd_siginfo info{};
    return ::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

} // namespace quor
