#include "cli/CliJobWindow.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quor {

CliJobWindow::CliJobWindow() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

CliJobWindow::~CliJobWindow()
{
    ::close(wakeFd_);
}

bool CliJobWindow::deliver(JobMessage message)
{
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({nextSequence_++, std::move(message)});
    }
    // The counter only says "look"; a full counter (never in practice) still reads as ready.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    return true;
}

std::uint64_t CliJobWindow::nextSequence()
{
    std::lock_guard lock(mutex_);
    return nextSequence_;
}

std::deque<CliJobWindow::Delivered> CliJobWindow::takeMessages()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(wakeFd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
}

} // namespace quor
