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
    if (!wakeFd_)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

CliJobWindow::~CliJobWindow() = default;

void CliJobWindow::wake()
{
    // The counter only says "look"; a full counter (never in practice) still reads as ready.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

bool CliJobWindow::deliver(JobMessage message)
{
    // One wake-up stands for everything queued until the main thread takes it.
    if (queue_.push(std::move(message)))
        wake();
    return true;
}

void CliJobWindow::markStopRequest(int request)
{
    if (queue_.push(JobMessage{kStopRequestMessage, 0, request, {}, 0, {}}))
        wake();
}

std::deque<JobMessage> CliJobWindow::takeMessages(std::size_t limit)
{
    // Reset before taking: whatever is pushed from here on wakes the main thread again.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(wakeFd_.get(), &count, sizeof count);
    std::deque<JobMessage> batch = queue_.take(limit);
    if (!queue_.empty())
        wake(); // the rest comes with the next batch, after a look at Ctrl-C
    return batch;
}

} // namespace quor
