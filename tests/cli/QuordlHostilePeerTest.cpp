// quordl with handsets in the socket folder that do not play along: a simulator that is
// suspended (SIGSTOP) and a peer that accepts connections and never answers. Every command
// that lists handsets lists or runs the others and ends by itself; one that does not answer
// is said to be so.

#include "ChildProcess.h"
#include "QuordlRig.h"
#include "base/UniqueFd.h"
#include "link/SocketWire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

#ifdef QUOR_HANDSET_SIM_PATH
// Well within what a hang would take, well beyond the 2 s a silent open is given.
constexpr auto kBound = 20s;

const std::vector<std::string> kShortJob = {"--bin", "firmware.wpb", "--e2p", "params.e2p"};

// A socket that takes every connection and never says a word.
class MutePeer {
public:
    explicit MutePeer(const std::filesystem::path& socketPath)
    {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = socketwire::socketAddress(socketPath);
        listening_ = listener_ && address &&
                     ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                     ::listen(listener_.get(), 16) == 0;
        if (listening_)
            server_ = std::thread([this] {
                while (true) {
                    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    if (!connection)
                        return;
                    held_.push_back(std::move(connection));
                }
            });
    }
    ~MutePeer()
    {
        if (listener_)
            ::shutdown(listener_.get(), SHUT_RDWR);
        if (server_.joinable())
            server_.join();
    }
    bool listening() const { return listening_; }

private:
    UniqueFd listener_;
    bool listening_ = false;
    std::vector<UniqueFd> held_;
    std::thread server_;
};

// The sample workspace, a socket folder with a good simulator ("good"), a suspended one
// ("a-stopped", listed before it) and a mute peer ("a-mute").
class HostileFolder {
public:
    HostileFolder()
    {
        std::filesystem::copy(QUOR_SAMPLE_WORKSPACE, workspace());
        std::filesystem::create_directory(sockets());
        std::filesystem::permissions(sockets(), std::filesystem::perms::owner_all);
        for (const char* name : {"good", "a-stopped"}) {
            std::filesystem::create_directories(state(name));
            dir_.write(std::string("states/") + name + "/handset.ini", readFileText(workspace() / "handset.ini"));
        }
        good_ = startSimulator("good");
        stopped_ = startSimulator("a-stopped");
        ::kill(stopped_->pid(), SIGSTOP);
        mute_ = std::make_unique<MutePeer>(sockets() / "a-mute.sock");
    }
    ~HostileFolder()
    {
        ::kill(stopped_->pid(), SIGCONT);
        for (auto* program : {good_.get(), stopped_.get()}) {
            program->signal(SIGTERM);
            program->finish(10s);
        }
    }

    bool ready() const { return good_ && stopped_ && mute_->listening(); }
    std::filesystem::path workspace() const { return dir_.path() / "workspace"; }
    std::filesystem::path state(const std::string& name) const { return dir_.path() / "states" / name; }
    std::vector<std::string> environment() const { return {"XDG_RUNTIME_DIR=" + dir_.str()}; }

    // quordl with these arguments, ended by itself within the bound (else killed: a failure).
    ProgramRun run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command = {quordlPath()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess quordl(command, workspace(), environment());
        const auto starts = std::chrono::steady_clock::now();
        ProgramRun result = quordl.finish(kBound);
        EXPECT_LT(std::chrono::steady_clock::now() - starts, kBound) << "quordl did not end by itself";
        return result;
    }

private:
    std::filesystem::path sockets() const { return dir_.path() / "quor-handsets"; }
    std::unique_ptr<ChildProcess> startSimulator(const std::string& name) const
    {
        auto program = std::make_unique<ChildProcess>(
            std::vector<std::string>{QUOR_HANDSET_SIM_PATH, "--name", name, "--state", state(name).string()},
            workspace(), environment());
        if (!program->waitForLine([](const std::string& line) { return line.find("listening") != std::string::npos; }))
            return nullptr;
        return program;
    }

    TempDir dir_;
    std::unique_ptr<ChildProcess> good_;
    std::unique_ptr<ChildProcess> stopped_;
    std::unique_ptr<MutePeer> mute_;
};
#endif

TEST(QuordlHostilePeers, EveryCommandThatListsHandsetsEndsAndServesTheOthers)
{
#ifndef QUOR_HANDSET_SIM_PATH
    GTEST_SKIP() << "quor-handset-sim is not built";
#else
    const HostileFolder folder;
    ASSERT_TRUE(folder.ready());

    const ProgramRun devices = folder.run({"devices"});
    EXPECT_THAT(devices.out, HasSubstr("good\t"));

    // quordl holds a job to the first handset listed, which here does not answer: said so.
    const ProgramRun info = folder.run({"info"});
    EXPECT_EQ(info.exitStatus, 1) << info.err;
    EXPECT_THAT(info.err, HasSubstr("does not answer"));
    const ProgramRun chosen = folder.run({"info", "--device", "good"});
    EXPECT_EQ(chosen.exitStatus, 0) << chosen.err;

    const ProgramRun all = folder.run([] {
        std::vector<std::string> arguments = {"flash", "--all"};
        arguments.insert(arguments.end(), kShortJob.begin(), kShortJob.end());
        return arguments;
    }());
    EXPECT_EQ(all.exitStatus, 1) << all.err;
    EXPECT_THAT(all.out, ::testing::ContainsRegex("\ngood +completed "));
    EXPECT_THAT(all.err, HasSubstr("does not answer"));

    const ProgramRun station = folder.run([] {
        std::vector<std::string> arguments = {"station", "--count", "1", "--device", "good"};
        arguments.insert(arguments.end(), kShortJob.begin(), kShortJob.end());
        return arguments;
    }());
    EXPECT_EQ(station.exitStatus, 0) << station.err;
#endif
}

TEST(QuordlHostilePeers, AChosenHandsetThatDoesNotAnswerIsGivenUp)
{
#ifndef QUOR_HANDSET_SIM_PATH
    GTEST_SKIP() << "quor-handset-sim is not built";
#else
    const HostileFolder folder;
    ASSERT_TRUE(folder.ready());
    for (const char* name : {"a-mute", "a-stopped"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> arguments = {"flash", "--timeout", "3", "--device", name};
        arguments.insert(arguments.end(), kShortJob.begin(), kShortJob.end());
        const ProgramRun run = folder.run(arguments);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("does not answer"));
        EXPECT_THAT(run.err, HasSubstr(std::string(name) + ".sock"));
    }
#endif
}

} // namespace
} // namespace quor::test
