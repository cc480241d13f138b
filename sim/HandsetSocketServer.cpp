/*
 * Serves a HandsetModel over a Unix stream socket. listen() binds the socket path, replacing a
 * stale socket that nobody answers on, and starts the hang-up watcher. run() then polls the
 * listening fd and a stop fd, and gives each accepted connection its own thread running serve().
 * serve() reads framed requests, passes each to handle(), which dispatches to open() or to the
 * model's control, write and read, and sends back a status byte with the reply. mutex_ guards the
 * connection list and the last interface session; stopAll() tears everything down once, whichever
 * of run() or the destructor reaches it first.
 */
#include "sim/HandsetSocketServer.h"

#include "base/ByteOrder.h"
#include "link/SocketWire.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quor {

using namespace socketwire;

namespace {

// A successful connect means a live process is accepting on the path; a failed socket() also
// counts as nobody listening.
bool someoneListens(const sockaddr_un& address)
{
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

} // namespace

// lstat rather than stat, so a symlink standing where the folder should be fails the S_ISDIR check
// instead of being followed; an existing folder passes mkdir through EEXIST and is then checked
// for owner and group or other write bits.
std::string prepareHandsetSocketDirectory(const std::filesystem::path& directory)
{
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + directory.string() + ": " + std::strerror(errno);
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return directory.string() + " is not a folder";
    if (info.st_uid != ::getuid())
        return directory.string() + " belongs to someone else";
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return directory.string() + " can be written by others";
    return {};
}

HandsetSocketServer::HandsetSocketServer(std::shared_ptr<HandsetModel> handset, std::filesystem::path socketPath)
    : handset_(std::move(handset)), socketPath_(std::move(socketPath))
{
}

HandsetSocketServer::~HandsetSocketServer()
{
    stopAll();
}

std::string HandsetSocketServer::listen()
{
    const auto address = socketAddress(socketPath_);
    if (!address)
        return "the socket path is too long: " + socketPath_.string();
    std::error_code error;
    // symlink_status makes a leftover socket file or dangling link count as present; bind would
    // fail on any existing path, so it must be either refused or removed first.
    if (std::filesystem::exists(std::filesystem::symlink_status(socketPath_, error))) {
        if (someoneListens(*address))
            return "a handset is already being served at " + socketPath_.string();
        std::filesystem::remove(socketPath_, error); // stale, left by a program that died
    }
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return std::string("cannot create a socket: ") + std::strerror(errno);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(socket.get(), 16) != 0)
        return "cannot listen at " + socketPath_.string() + ": " + std::strerror(errno);
    // listenFd_ is set only after bind and listen succeed, which is what lets stopAll() know the
    // socket file is this server's to remove.
    listenFd_ = std::move(socket);
    // The watcher captures this; stopAll() joins it before the object goes away.
    watcher_ = std::thread([this] { watchHangUps(); });
    return {};
}

void HandsetSocketServer::run(int stopFd)
{
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{listenFd_.get(), POLLIN, 0}, pollfd{stopFd, POLLIN, 0}};
        // The one-second timeout lets reapFinished() run at least once a second even when no
        // client connects; EINTR falls through and the loop polls again.
        const int ready = ::poll(fds.data(), fds.size(), 1000);
        if (ready < 0 && errno != EINTR)
            break;
        // Any event on the stop fd ends the loop, including POLLHUP or POLLERR on a closed pipe,
        // not just readability.
        if (fds[1].revents)
            break;
        reapFinished();
        if (!(fds[0].revents & POLLIN))
            continue;
        UniqueFd fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd)
            continue;
        // Connections live in a std::list so the reference captured by each thread stays valid
        // while other entries are erased; the lock is held until the thread is stored, so
        // reapFinished() never sees an entry without its thread.
        std::lock_guard lock(mutex_);
        Connection& connection = connections_.emplace_back();
        connection.fd = std::move(fd);
        connection.thread = std::thread([this, &connection] { serve(connection); });
    }
    stopAll();
}

void HandsetSocketServer::serve(Connection& connection)
{
    // The handset's timed waits run on this thread: without the default timer slack of 50 us
    // they wake close to their deadlines and spin less of the way.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    // endpoint stays None until an open succeeds; it selects both the header size to read and
    // which requests are allowed.
    Endpoint endpoint = Endpoint::None;
    std::array<std::uint8_t, kRequestHeaderSize> header{};
    std::vector<std::uint8_t> body, reply;
    // Until the channel is open, a request is the open one, whose header has no `issued`.
    const auto nextHeader = [&] {
        waitReadable(connection.fd.get());
        // Zeroing first means the bytes a shorter open header does not cover read as zero, not as
        // leftovers from an earlier request, so issued is zero for an open.
        header.fill(0);
        const auto wanted = std::span(header).first(endpoint == Endpoint::None ? kOpenHeaderSize : kRequestHeaderSize);
        return receiveAll(connection.fd.get(), wanted);
    };
    while (nextHeader()) {
        const std::uint8_t op = header[0];
        const std::uint32_t length = readLe32(header, 4);
        const HandsetModel::Clock::time_point issued{std::chrono::nanoseconds(readLe64(header, 8))};
        // Whatever is not our protocol ends the connection.
        if (length > kMaxBody || header[1] != 0 || header[2] != 0 || header[3] != 0 ||
            (endpoint == Endpoint::None && op != kOpOpen))
            break;
        // length is already capped at kMaxBody, so a hostile header cannot force a huge
        // allocation.
        body.resize(length);
        if (!receiveAll(connection.fd.get(), body))
            break;
        reply.clear();
        const bool ok = handle(connection, endpoint, Request{op, body, issued}, reply);
        // Reply header: byte 0 is 0 for success and 1 for failure, the reply length goes
        // little-endian at offset 4, and the other bytes stay zero.
        std::array<std::uint8_t, kReplyHeaderSize> answer{static_cast<std::uint8_t>(ok ? 0 : 1)};
        writeLe32(answer, 4, static_cast<std::uint32_t>(reply.size()));
        // endpoint is still None after handle() only when the open was refused, since any other op
        // before an open is rejected above.
        if (!sendMessage(connection.fd.get(), answer, reply) || endpoint == Endpoint::None)
            break; // a refused open ends the connection too
    }
    // The session may already have been unplugged by the watcher; finished is set last so
    // reapFinished() joins this thread only once its cleanup is done.
    if (const auto session = connection.session.load())
        handset_->unplug(session);
    ::shutdown(connection.fd.get(), SHUT_RDWR);
    connection.finished = true;
}

// The body must be kMagic followed by one endpoint byte from 0 to 2, and a connection can open
// only once. Example: the tool opens Interface and plugIn() returns session 7; its In and Out
// connections then take 7 from session_.
bool HandsetSocketServer::open(Connection& connection, Endpoint& endpoint, std::span<const std::uint8_t> body,
                               std::vector<std::uint8_t>& reply)
{
    if (endpoint != Endpoint::None || body.size() != kMagic.size() + 1 ||
        !std::equal(kMagic.begin(), kMagic.end(), body.begin()) || body.back() > 2)
        return false;
    const auto wanted = static_cast<Endpoint>(body.back());
    // A handset claimed by one program is busy for every other, as a claimed USB interface is.
    // The link that just closed may not have been seen to close yet: its session gets a moment
    // to end before a new one is refused.
    if (wanted == Endpoint::Interface && !sessionEnds(kBusyGrace)) {
        // The busy text goes out with a failure status; serve() then closes the connection because
        // endpoint is still None.
        reply.assign(kOpenBusyReply.begin(), kOpenBusyReply.end());
        return false;
    }
    HandsetModel::SessionId session = 0;
    {
        std::lock_guard lock(mutex_);
        if (wanted == Endpoint::Interface)
            session_ = handset_->plugIn();
        session = session_;
    }
    // Zero means plugIn() gave no session, or no interface was ever opened before an In or Out
    // open.
    if (session == 0)
        return false;
    connection.session = session;
    endpoint = wanted;
    // Without a serial number the reply stays empty, as clients that know of none expect it.
    const std::string& serial = handset_->config().usbSerial;
    // The serial's bytes are sent without a terminator; the reply length carries its size.
    reply.assign(serial.begin(), serial.end());
    return true;
}

// Polls sessionOpen() every 5 ms without holding mutex_, so with the 1000 ms grace that is about
// 200 checks at most; it is true at once when no session is open.
bool HandsetSocketServer::sessionEnds(std::chrono::milliseconds grace) const
{
    const auto until = std::chrono::steady_clock::now() + grace;
    while (handset_->sessionOpen()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool HandsetSocketServer::handle(Connection& connection, Endpoint& endpoint, const Request& request,
                                 std::vector<std::uint8_t>& reply)
{
    // The session is read once from the atomic, so every model call for this request uses the same
    // value.
    const HandsetModel::SessionId session = connection.session;
    const std::span<const std::uint8_t> body = request.body;
    const auto issued = request.issued;
    switch (request.op) {
    case kOpOpen:
        return open(connection, endpoint, body, reply);
    case kOpControl: {
        std::uint8_t status = 0;
        // Control only on the interface connection, with a body of exactly 10 bytes, the control
        // block.
        if (endpoint != Endpoint::Interface || body.size() != 10 ||
            !handset_->control(session, body.first<10>(), status, issued))
            return false;
        reply.push_back(status);
        return true;
    }
    case kOpWrite: {
        std::size_t written = 0;
        const bool ok = endpoint == Endpoint::Out && handset_->write(session, body, written, issued);
        // The 4-byte written count is sent even on failure, so the tool learns how far a partial
        // write got.
        reply.resize(4);
        writeLe32(reply, 0, static_cast<std::uint32_t>(written));
        return ok;
    }
    case kOpRead: {
        if (endpoint != Endpoint::In || body.size() != 4)
            return false;
        // The body is the wanted length, capped at kMaxBody; for example a request for 0xFFFFFFFF
        // bytes gets a buffer of kMaxBody. A failed read sends an empty reply.
        reply.resize(std::min<std::size_t>(readLe32(body, 0), kMaxBody));
        std::size_t got = 0;
        const bool ok = handset_->read(session, reply, got, issued);
        reply.resize(ok ? got : 0);
        return ok;
    }
    default:
        return false;
    }
}

// Every 50 ms, under mutex_, checks each opened and unfinished connection with a zero-timeout
// poll. POLLRDHUP reports the peer's close even while that connection's thread is blocked inside
// the model, and unplug() releases it. The check repeats on each pass until serve() marks the
// connection finished.
void HandsetSocketServer::watchHangUps()
{
    using namespace std::chrono_literals;
    while (!stopping_) {
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(mutex_);
        for (Connection& connection : connections_) {
            const auto session = connection.session.load();
            if (session == 0 || connection.finished)
                continue;
            pollfd fd{connection.fd.get(), POLLRDHUP, 0};
            if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                handset_->unplug(session);
        }
    }
}

// Runs between polls in run(); the join returns promptly because finished is the last thing
// serve() sets.
void HandsetSocketServer::reapFinished()
{
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!it->finished) {
            ++it;
            continue;
        }
        it->thread.join();
        it = connections_.erase(it);
    }
}

void HandsetSocketServer::stopAll()
{
    // exchange lets only the first caller proceed, so the destructor after run() does nothing
    // more.
    if (stopping_.exchange(true))
        return;
    // The watcher is joined first, so nothing else walks the connection list while it is torn
    // down.
    if (watcher_.joinable())
        watcher_.join();
    handset_->shutdown(); // releases a stalled call and writes the state of an open session
    {
        std::lock_guard lock(mutex_);
        // Shutting the sockets down wakes threads blocked in a receive; the model was shut down
        // just before to release those blocked inside it.
        for (Connection& connection : connections_)
            ::shutdown(connection.fd.get(), SHUT_RDWR);
    }
    // Joined outside mutex_ because open() takes that lock, and a thread waiting for it would
    // never finish.
    for (Connection& connection : connections_)
        connection.thread.join();
    connections_.clear();
    // The socket file is removed only when this server bound it, so a failed listen() leaves
    // another live server's socket in place.
    if (listenFd_) {
        listenFd_.reset();
        std::error_code error;
        std::filesystem::remove(socketPath_, error);
    }
}

} // namespace quor
