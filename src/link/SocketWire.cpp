/*
 * Provides the socket helpers shared by the tool and the simulator: the handset folder, name
 * checks, Unix socket addresses, and byte transfer. The send and receive helpers loop until every
 * byte has moved, retrying after EINTR and failing on any other error or a zero count. sendMessage
 * passes header and body to sendmsg together and advances the two-part iovec by hand after a
 * partial send.
 */
#include "link/SocketWire.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quor::socketwire {

std::filesystem::path handsetSocketDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty XDG_RUNTIME_DIR is ignored in favour of the per-user folder under /tmp.
    if (runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "quor-handsets";
    return "/tmp/quor-handsets-" + std::to_string(::getuid());
}

bool isValidHandsetName(std::string_view name)
{
    // A leading '.' excludes "." and "..", and the character set below has no '/', so a name
    // cannot leave the folder.
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating zero, so a path exactly as long as the field is
    // refused.
    if (text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool sendAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

bool receiveAll(int fd, std::span<std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t got = ::recv(fd, bytes.data(), bytes.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return true;
}

bool sendMessage(int fd, std::span<const std::uint8_t> header, std::span<const std::uint8_t> body)
{
    std::array<iovec, 2> parts{iovec{const_cast<std::uint8_t*>(header.data()), header.size()},
                               iovec{const_cast<std::uint8_t*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    std::size_t left = header.size() + body.size();
    while (left > 0) {
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        left -= static_cast<std::size_t>(sent);
        // Skips what went out: whole parts, then the start of the next one.
        auto done = static_cast<std::size_t>(sent);
        // With a 16-byte header, a 100-byte body and 20 bytes sent, the header part is dropped and
        // the body resumes 4 bytes in, with 96 left.
        while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<std::uint8_t*>(message.msg_iov->iov_base) + done;
            message.msg_iov->iov_len -= done;
        }
    }
    return true;
}

std::uint64_t monotonicNanoseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void waitReadable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

bool waitReadable(int fd, int timeoutMs, short events)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd ready{fd, events, 0};
    while (true) {
        // The remaining time is recomputed from the fixed deadline after each interruption and
        // rounded up, so a fraction of a millisecond still waits; a passed deadline polls once
        // without blocking.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int result = ::poll(&ready, 1, static_cast<int>(std::max<decltype(left)>(0, left)));
        if (result > 0)
            return true;
        // Zero means the time ran out.
        if (result == 0 || errno != EINTR)
            return false;
    }
}

} // namespace quor::socketwire
