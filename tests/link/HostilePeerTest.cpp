// The tool's side of the simulator socket against peers that are not well-behaved programs:
// one that never accepts, one that accepts and stays silent, one that answers garbage, one
// that announces a huge reply, one that hangs up in the middle of a reply. Listing and opening
// end by themselves within a bound whatever the peer does, a peer that does not answer is
// reported as such, and a job's link passes over it to the next handset.

#include "base/ByteOrder.h"
#include "base/UniqueFd.h"
#include "link/Protocol.h"
#include "link/SocketBus.h"
#include "link/SocketWire.h"
#include "link/TargetLink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quor::test {
namespace {

using namespace socketwire;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Far beyond the carrier's own deadlines, far below a hang.
constexpr auto kBound = 8s;

enum class Behaviour {
    NeverAccepts, // its listen queue is full, as a suspended program's soon is
    SilentAfterAccept,
    AnswersGarbage, // a reply header no program of ours sends
    HugeLength,     // a well-formed header announcing far more than any body may hold
    ClosesMidFrame, // half a reply header, then it hangs up
    OpensThenSilent // answers the open, then never answers a call
};

// One socket in the handsets folder that behaves as told until the test ends.
class HostilePeer {
public:
    // `openReply`: the body of the reply to an open it answers.
    HostilePeer(const std::filesystem::path& folder, const std::string& name, Behaviour behaviour,
                std::string openReply = {})
        : behaviour_(behaviour), openReply_(std::move(openReply))
    {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = socketAddress(folder / (name + std::string(kSocketSuffix)));
        listening_ = listener_ && address &&
                     ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                     ::listen(listener_.get(), behaviour == Behaviour::NeverAccepts ? 0 : 8) == 0;
        if (!listening_)
            return;
        if (behaviour_ == Behaviour::NeverAccepts)
            fillListenQueue(*address);
        else
            server_ = std::thread([this] { serve(); });
    }
    ~HostilePeer()
    {
        done_ = true;
        if (listener_)
            ::shutdown(listener_.get(), SHUT_RDWR);
        if (server_.joinable())
            server_.join();
    }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    bool listening() const { return listening_; }

private:
    void fillListenQueue(const sockaddr_un& address)
    {
        for (int i = 0; i < 64; ++i) {
            UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return; // full
            queued_.push_back(std::move(client));
        }
        listening_ = false; // the queue never filled: the test would prove nothing
    }

    void serve()
    {
        while (!done_) {
            UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection)
                return;
            answer(connection.get());
            connections_.push_back(std::move(connection)); // kept open: silence, not a hang-up
        }
    }

    void answer(int fd)
    {
        std::array<std::uint8_t, kOpenHeaderSize + 8> open{};
        switch (behaviour_) {
        case Behaviour::NeverAccepts:
        case Behaviour::SilentAfterAccept:
            return;
        case Behaviour::AnswersGarbage:
            sendAll(fd, std::array<std::uint8_t, 8>{0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF});
            return;
        case Behaviour::HugeLength: {
            std::array<std::uint8_t, kReplyHeaderSize> header{};
            writeLe32(header, 4, 0xFFFFFFFF);
            sendAll(fd, header);
            return;
        }
        case Behaviour::ClosesMidFrame:
            sendAll(fd, std::array<std::uint8_t, 4>{});
            ::shutdown(fd, SHUT_RDWR);
            return;
        case Behaviour::OpensThenSilent:
            if (receiveAll(fd, std::span(open).first(kOpenHeaderSize)) &&
                receiveAll(fd, std::span(open).subspan(kOpenHeaderSize, readLe32(open, 4))))
                sendReply(fd);
            return;
        }
    }

    void sendReply(int fd)
    {
        std::array<std::uint8_t, kReplyHeaderSize> header{};
        writeLe32(header, 4, static_cast<std::uint32_t>(openReply_.size()));
        sendMessage(fd, header, std::span(reinterpret_cast<const std::uint8_t*>(openReply_.data()), openReply_.size()));
    }

    Behaviour behaviour_;
    std::string openReply_;
    UniqueFd listener_;
    bool listening_ = false;
    std::vector<UniqueFd> queued_;
    std::vector<UniqueFd> connections_;
    std::atomic<bool> done_{false};
    std::thread server_;
};

class HostilePeerTest : public ::testing::Test {
protected:
    HostilePeerTest() { EXPECT_EQ(::chmod(dir_.path().c_str(), 0700), 0); }
    TempDir dir_;
};

TEST_F(HostilePeerTest, ListingAndOpeningEndWhateverThePeerDoes)
{
    struct Case {
        const char* name;
        Behaviour behaviour;
        bool listed;
        OpenFailureKind failure; // when it is opened
    };
    const std::vector<Case> cases = {
        {"never accepts", Behaviour::NeverAccepts, false, OpenFailureKind::NotAnswering},
        {"silent after accepting", Behaviour::SilentAfterAccept, true, OpenFailureKind::NotAnswering},
        {"answers garbage", Behaviour::AnswersGarbage, true, OpenFailureKind::Gone},
        {"huge length", Behaviour::HugeLength, true, OpenFailureKind::Gone},
        {"closes mid-frame", Behaviour::ClosesMidFrame, true, OpenFailureKind::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
        HostilePeer peer(dir.path(), "evil", c.behaviour);
        ASSERT_TRUE(peer.listening());
        SocketBus bus(dir.path());

        const auto listingStarts = Clock::now();
        const auto listed = bus.listInterfaces();
        EXPECT_LT(Clock::now() - listingStarts, kBound);
        EXPECT_EQ(listed.size(), c.listed ? 1u : 0u);

        const auto openingStarts = Clock::now();
        const OpenResult opened = bus.tryOpen(SocketBus::interfacePath("evil"));
        EXPECT_LT(Clock::now() - openingStarts, kBound);
        EXPECT_FALSE(opened.channel);
        EXPECT_EQ(opened.failure.kind, c.failure) << opened.failure.detail;
        EXPECT_NE(opened.failure.detail.find("evil.sock"), std::string::npos) << opened.failure.detail;
    }
}

TEST_F(HostilePeerTest, ACallThePeerNeverAnswersEndsWhenTheChannelIsClosed)
{
    HostilePeer peer(dir_.path(), "evil", Behaviour::OpensThenSilent);
    ASSERT_TRUE(peer.listening());
    SocketBus bus(dir_.path());
    const auto channel = bus.open(SocketBus::interfacePath("evil"));
    ASSERT_TRUE(channel);

    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        channel->close();
    });
    const std::array<std::uint8_t, kControlRequestSize> block{kControlByte0, kControlByte1, 0, 0, 0, 0, 0, 0, 1, 0};
    std::uint8_t status = STATUS_NOT_READY;
    const auto starts = Clock::now();
    EXPECT_FALSE(channel->control(block, status));
    EXPECT_LT(Clock::now() - starts, kBound);
    closer.join();
}

// The serial number ends up in records and CSV cells: only printable ASCII is kept of it, and
// one longer than a USB string descriptor holds is no reply of a handset.
TEST_F(HostilePeerTest, ASerialNumberIsCleanedOrTheOpenRefused)
{
    struct Case {
        const char* name;
        std::string reply;
        bool opens;
        std::string serial;
    };
    const std::vector<Case> cases = {
        {"none", "", true, ""},
        {"plain", "QS-0042", true, "QS-0042"},
        {"control bytes",
         "\x1b[1mQS\r\n-\x00\x07\x7f"
         "42"s,
         true, "[1mQS-42"},
        {"not ASCII", "Q\xc3\xa9S\xff", true, "QS"},
        {"the longest a descriptor holds", std::string(126, 'S'), true, std::string(126, 'S')},
        {"longer", std::string(127, 'S'), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
        HostilePeer peer(dir.path(), "evil", Behaviour::OpensThenSilent, c.reply);
        ASSERT_TRUE(peer.listening());
        TargetLink link(std::make_shared<SocketBus>(dir.path()));
        EXPECT_EQ(link.openLink(), c.opens);
        EXPECT_EQ(link.deviceSerial(), c.serial);
        link.closeLink();
    }
}

TEST_F(HostilePeerTest, AJobPassesOverAHandsetThatDoesNotAnswer)
{
    // "a-..." sorts first: the link tries them before the handset that answers.
    HostilePeer full(dir_.path(), "a-full", Behaviour::NeverAccepts);
    HostilePeer silent(dir_.path(), "a-silent", Behaviour::SilentAfterAccept);
    HostilePeer answering(dir_.path(), "b-answering", Behaviour::OpensThenSilent);
    ASSERT_TRUE(full.listening() && silent.listening() && answering.listening());
    TargetLink link(std::make_shared<SocketBus>(dir_.path()));

    const auto starts = Clock::now();
    ASSERT_TRUE(link.openLink());
    EXPECT_LT(Clock::now() - starts, kBound);
    EXPECT_EQ(link.devicePath(), SocketBus::interfacePath("b-answering"));
    link.closeLink();
}

TEST_F(HostilePeerTest, WithNothingElseTheSilentHandsetIsReportedAsNotAnswering)
{
    HostilePeer silent(dir_.path(), "evil", Behaviour::SilentAfterAccept);
    ASSERT_TRUE(silent.listening());
    TargetLink link(std::make_shared<SocketBus>(dir_.path()));

    EXPECT_FALSE(link.openLink());
    EXPECT_EQ(link.openFailure().kind, OpenFailureKind::NotAnswering);
    EXPECT_EQ(accessWord(link.openFailure().kind), "not answering");
}

} // namespace
} // namespace quor::test
