#include "link/SocketBus.h"

#include "base/ByteOrder.h"
#include "base/UniqueFd.h"
#include "link/HandsetUsb.h"
#include "link/SocketWire.h"
#include "link/UsbSerialNumber.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quor {

namespace {

using namespace socketwire;

// How long a connection may take to be taken up. A program that is suspended, or a socket
// nobody serves, never accepts: once its listen queue is full, a blocking connect() would wait
// for ever, and listing walks every socket of the folder.
constexpr int kConnectDeadlineMs = 500;
// How long the program may take to answer the open request. A live program answers it at
// once; one that accepted and then went silent must not keep a job (or Ctrl-C) waiting.
constexpr int kOpenDeadlineMs = 2000;

bool setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// One non-blocking attempt; EAGAIN when the program's listen queue is full.
UniqueFd connectOnce(const sockaddr_un& address)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return {};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return {};
        if (!waitReadable(socket.get(), kConnectDeadlineMs, POLLOUT)) {
            errno = ETIMEDOUT;
            return {};
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0) {
            errno = error != 0 ? error : errno;
            return {};
        }
    }
    // The calls on the channel block; close() breaks them.
    if (!setBlocking(socket.get(), true))
        return {};
    return socket;
}

// A connection to the program serving that socket; none with errno set when there is none
// (EAGAIN or ETIMEDOUT: the program takes no connections). With `patient`, a queue that is full
// for a moment (a busy program) is tried again until the deadline; listing does not wait, as
// it walks every socket of the folder and is repeated anyway.
UniqueFd connectTo(const std::filesystem::path& path, bool patient)
{
    const auto address = socketAddress(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return {};
    }
    constexpr auto kRetryPause = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectDeadlineMs);
    while (true) {
        UniqueFd socket = connectOnce(*address);
        if (socket || !patient || errno != EAGAIN || std::chrono::steady_clock::now() + kRetryPause > deadline)
            return socket;
        std::this_thread::sleep_for(kRetryPause);
    }
}

OpenFailure connectFailure(const std::filesystem::path& socketPath, int error)
{
    OpenFailure failure{OpenFailureKind::Other, socketPath.string() + ": " + std::strerror(error)};
    if (error == EACCES || error == EPERM)
        failure.kind = OpenFailureKind::NoPermission;
    else if (error == EAGAIN || error == ETIMEDOUT)
        failure = {OpenFailureKind::NotAnswering, socketPath.string() + ": the program does not take connections"};
    else if (error == ENOENT || error == ECONNREFUSED)
        failure.kind = OpenFailureKind::Gone;
    return failure;
}

class SocketChannel : public UsbChannel {
public:
    SocketChannel(UniqueFd socket, Endpoint endpoint) : socket_(std::move(socket)), endpoint_(endpoint) {}

    enum class Attach { Done, Refused, Busy, Silent };

    // Sends the open request. The answer must come within the open deadline, whole.
    Attach attach()
    {
        std::array<std::uint8_t, kMagic.size() + 1> body{};
        std::copy(kMagic.begin(), kMagic.end(), body.begin());
        body.back() = static_cast<std::uint8_t>(endpoint_);
        std::size_t length = 0;
        // A serial number longer than any device has does not frame: the open is refused.
        std::array<std::uint8_t, std::max(kOpenBusyReply.size(), kMaxUsbSerialLength)> reply{};
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenDeadlineMs);
        const bool done = exchange(kOpOpen, body, reply, length);
        const bool silent = missedDeadline_;
        deadline_.reset();
        if (done) {
            serialNumber_ = usbSerialNumber(std::string_view(reinterpret_cast<const char*>(reply.data()), length));
            return Attach::Done;
        }
        if (silent)
            return Attach::Silent;
        const bool busy =
            length == kOpenBusyReply.size() && std::equal(kOpenBusyReply.begin(), kOpenBusyReply.end(), reply.begin());
        return busy ? Attach::Busy : Attach::Refused;
    }

    std::string serialNumber() const override { return serialNumber_; }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        std::array<std::uint8_t, 1> answer{};
        std::size_t length = 0;
        if (endpoint_ != Endpoint::Interface || !exchange(kOpControl, request, answer, length) || length != 1)
            return false;
        status = answer[0];
        return true;
    }

    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        written = 0;
        if (endpoint_ != Endpoint::Out)
            return false;
        bool ok = true;
        while (ok && written < bytes.size()) {
            const auto piece = bytes.subspan(written, std::min(bytes.size() - written, kMaxBody));
            std::array<std::uint8_t, 4> count{};
            std::size_t length = 0;
            ok = exchange(kOpWrite, piece, count, length);
            const bool counted = length == count.size() && readLe32(count, 0) <= piece.size();
            if (counted)
                written += readLe32(count, 0);
            ok = ok && counted && readLe32(count, 0) == piece.size();
        }
        return ok;
    }

    // The bytes go straight from the socket into the caller's buffer.
    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        got = 0;
        if (endpoint_ != Endpoint::In)
            return false;
        const auto room = buffer.first(std::min(buffer.size(), kMaxBody));
        std::array<std::uint8_t, 4> size{};
        writeLe32(size, 0, static_cast<std::uint32_t>(room.size()));
        std::size_t length = 0;
        if (!exchange(kOpRead, size, room, length))
            return false;
        got = length;
        return true;
    }

    void close() override
    {
        if (!closed_.exchange(true))
            ::shutdown(socket_.get(), SHUT_RDWR);
    }

private:
    // One request and its reply, whose body lands in `room`; `length` is the body's length,
    // also when the call failed (a write's count).
    bool exchange(std::uint8_t op, std::span<const std::uint8_t> body, std::span<std::uint8_t> room,
                  std::size_t& length)
    {
        length = 0;
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        std::array<std::uint8_t, kRequestHeaderSize> request{op};
        writeLe32(request, 4, static_cast<std::uint32_t>(body.size()));
        writeLe64(request, 8, monotonicNanoseconds());
        const auto header = std::span(request).first(op == kOpOpen ? kOpenHeaderSize : kRequestHeaderSize);
        std::array<std::uint8_t, kReplyHeaderSize> reply{};
        if (!sendMessage(socket_.get(), header, body) || !receiveReply(reply, room, length))
            return framingError();
        return reply[0] == 0;
    }

    // Reads the reply, header and body, in as few calls as the socket allows, never past the
    // reply's end. False when the peer went away or the reply does not frame: a length over
    // the room, a result other than 0 or 1, non-zero padding, or more bytes than it says.
    // Whatever does not frame as a reply means the stream is out of step with us (or the
    // peer is not ours): later reads would take the rest of it for replies.
    bool receiveReply(std::array<std::uint8_t, kReplyHeaderSize>& header, std::span<std::uint8_t> room,
                      std::size_t& length)
    {
        std::size_t got = 0; // header and body bytes so far
        std::optional<std::size_t> body;
        while (!body || got < kReplyHeaderSize + *body) {
            std::array<iovec, 2> parts{};
            std::size_t count = 0;
            if (got < kReplyHeaderSize)
                parts[count++] = iovec{header.data() + got, kReplyHeaderSize - got};
            const std::size_t bodyGot = got > kReplyHeaderSize ? got - kReplyHeaderSize : 0;
            const std::size_t bodyEnd = body ? *body : room.size();
            if (bodyEnd > bodyGot)
                parts[count++] = iovec{room.data() + bodyGot, bodyEnd - bodyGot};
            msghdr message{};
            message.msg_iov = parts.data();
            message.msg_iovlen = count;
            if (deadline_) {
                if (!waitReadable(socket_.get(), millisecondsUntil(*deadline_))) {
                    missedDeadline_ = true;
                    return false;
                }
            } else if (got == 0) {
                waitReadable(socket_.get());
            }
            const ssize_t n = ::recvmsg(socket_.get(), &message, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
            if (!body && got >= kReplyHeaderSize) {
                const std::uint32_t declared = readLe32(header, 4);
                if (header[0] > 1 || header[1] != 0 || header[2] != 0 || header[3] != 0 || declared > room.size() ||
                    got > kReplyHeaderSize + declared)
                    return false;
                body = declared;
            }
        }
        length = *body;
        return true;
    }

    // Ends the connection for good; every later call fails at once.
    bool framingError()
    {
        close();
        return false;
    }

    static int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }

    UniqueFd socket_;
    Endpoint endpoint_;
    // While set, every wait for the reply ends there (the open request).
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool missedDeadline_ = false;
    std::string serialNumber_; // set by attach(), before the channel is shared
    std::mutex mutex_;         // one call at a time; close() does not take it
    std::atomic<bool> closed_{false};
};

struct ParsedPath {
    std::string name;
    Endpoint endpoint = Endpoint::Interface;
};

std::optional<ParsedPath> parsePath(std::string_view path)
{
    ParsedPath parsed;
    for (auto [pipe, endpoint] : {std::pair{kReadPipeName, Endpoint::In}, std::pair{kWritePipeName, Endpoint::Out}}) {
        const std::string suffix = std::string(1, kPipeSeparator) + std::string(pipe);
        if (path.size() > suffix.size() && path.substr(path.size() - suffix.size()) == suffix) {
            path.remove_suffix(suffix.size());
            parsed.endpoint = endpoint;
            break;
        }
    }
    const std::string prefix = std::string(kSocketInterfacePrefix) + std::string(kDevicePathPattern) + "#";
    if (path.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    parsed.name = std::string(path.substr(prefix.size()));
    if (!isValidHandsetName(parsed.name))
        return std::nullopt;
    return parsed;
}

} // namespace

SocketBus::SocketBus(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path SocketBus::defaultDirectory()
{
    return handsetSocketDirectory();
}

bool SocketBus::directoryIsSafe(const std::filesystem::path& directory)
{
    struct stat info {};
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string SocketBus::interfacePath(std::string_view name)
{
    return std::string(kSocketInterfacePrefix) + std::string(kDevicePathPattern) + "#" + std::string(name);
}

std::vector<std::string> SocketBus::listInterfaces()
{
    std::vector<std::string> names;
    if (!directoryIsSafe(directory_))
        return names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() <= kSocketSuffix.size() || !file.ends_with(kSocketSuffix) || !entry.is_socket(error))
            continue;
        const std::string name = file.substr(0, file.size() - kSocketSuffix.size());
        if (isValidHandsetName(name) && connectTo(entry.path(), false))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(interfacePath(name));
    return paths;
}

std::shared_ptr<UsbChannel> SocketBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult SocketBus::tryOpen(const std::string& path)
{
    const auto parsed = parsePath(path);
    if (!parsed)
        return {nullptr, {OpenFailureKind::Other, "not a path of this bus"}};
    if (!directoryIsSafe(directory_))
        return {nullptr, {OpenFailureKind::Other, directory_.string() + " is not a private folder of this user"}};
    const std::filesystem::path socketPath = directory_ / (parsed->name + std::string(kSocketSuffix));
    auto socket = connectTo(socketPath, true);
    if (!socket)
        return {nullptr, connectFailure(socketPath, errno)};
    auto channel = std::make_shared<SocketChannel>(std::move(socket), parsed->endpoint);
    switch (channel->attach()) {
    case SocketChannel::Attach::Done:
        break;
    case SocketChannel::Attach::Refused:
        return {nullptr,
                {OpenFailureKind::Gone, socketPath.string() +
                                            ": the simulator refused the open (its handset is unplugged) or "
                                            "answered it with something that is no reply"}};
    case SocketChannel::Attach::Busy:
        return {nullptr, {OpenFailureKind::Busy, socketPath.string() + ": another program has the handset open"}};
    case SocketChannel::Attach::Silent:
        return {nullptr,
                {OpenFailureKind::NotAnswering, socketPath.string() + ": no answer to the open request within " +
                                                    std::to_string(kOpenDeadlineMs / 1000) + " s"}};
    }
    return {std::move(channel), {}};
}

} // namespace quor
