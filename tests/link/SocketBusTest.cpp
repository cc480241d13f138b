// The tool's side of the simulator socket against a peer that breaks the framing: the
// connection ends at the first reply that does not frame, so nothing after it is ever taken
// for a reply.

#include "link/SocketBus.h"

#include "base/ByteOrder.h"
#include "link/Protocol.h"
#include "link/SocketWire.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quor::test {
namespace {

using namespace socketwire;

using Header = std::array<std::uint8_t, kReplyHeaderSize>;

Header replyHeader(std::uint8_t result, std::uint32_t length)
{
    Header header{result};
    writeLe32(header, 4, length);
    return header;
}

// One listening socket; its one connection accepts the open, answers the next request with
// `bad`, then a well-framed "success, status 0" reply, and reports whether another request
// came before the tool closed the connection.
class FramingPeer {
public:
    FramingPeer(const std::filesystem::path& socketPath, Header bad) : bad_(bad)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = socketAddress(socketPath);
        listening_ = fd_ >= 0 && address &&
                     ::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                     ::listen(fd_, 4) == 0;
        if (listening_)
            served_ = std::async(std::launch::async, [this] { return serve(); });
    }
    ~FramingPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool listening() const { return listening_; }
    // True when the tool sent another request after the bad reply instead of hanging up.
    bool askedAgain() { return served_.get(); }

private:
    bool serve()
    {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        std::array<std::uint8_t, kRequestHeaderSize> header{};
        std::vector<std::uint8_t> body;
        const auto request = [&](std::size_t headerSize) {
            if (!receiveAll(connection, std::span(header).first(headerSize)))
                return false;
            body.resize(readLe32(header, 4));
            return receiveAll(connection, body);
        };
        const std::array<std::uint8_t, 1> statusZero{0};
        bool again = false;
        if (request(kOpenHeaderSize) && sendAll(connection, replyHeader(0, 0)) && request(kRequestHeaderSize)) {
            sendAll(connection, bad_);
            sendAll(connection, replyHeader(0, 1)); // looks like the answer to a next call
            sendAll(connection, statusZero);
            again = request(kRequestHeaderSize);
        }
        ::close(connection);
        return again;
    }

    Header bad_;
    int fd_ = -1;
    bool listening_ = false;
    std::future<bool> served_;
};

TEST(SocketBus, AReplyThatDoesNotFrameEndsTheConnection)
{
    struct Case {
        const char* name;
        Header bad;
    };
    const std::vector<Case> cases = {
        {"length over the limit", replyHeader(0, static_cast<std::uint32_t>(kMaxBody) + 1)},
        {"result neither 0 nor 1", replyHeader(7, 0)},
        {"padding not zero",
         [] {
             Header header = replyHeader(0, 0);
             header[2] = 1;
             return header;
         }()},
    };
    const std::array<std::uint8_t, kControlRequestSize> block{kControlByte0, kControlByte1, 0, 0, 0, 0, 0, 0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
        FramingPeer peer(dir.path() / "peer.sock", c.bad);
        ASSERT_TRUE(peer.listening());
        SocketBus bus(dir.path());
        const auto channel = bus.open(SocketBus::interfacePath("peer"));
        ASSERT_TRUE(channel);

        std::uint8_t status = STATUS_NOT_READY;
        EXPECT_FALSE(channel->control(block, status));
        EXPECT_FALSE(channel->control(block, status)) << "the bytes after the bad reply are no reply";
        EXPECT_EQ(status, STATUS_NOT_READY);
        EXPECT_FALSE(peer.askedAgain());
    }
}

} // namespace
} // namespace quor::test
