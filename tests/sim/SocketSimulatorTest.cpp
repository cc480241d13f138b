// The tool's link against the quor-handset-sim program over its socket: the program runs as
// a child process with its own runtime folder and state folder.

#include "HandsetDriver.h"
#include "link/SocketBus.h"
#include "link/SocketWire.h"
#include "link/TargetLink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, copied into each child's environment with only the XDG_RUNTIME_DIR
// entry swapped out.
extern char** environ;

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// One quor-handset-sim child. Ended with SIGTERM (or killed) at the latest when destroyed.
class SimulatorProcess {
public:
    // Spawns the program with the arguments `--name <name> --state <state>` followed by `extra`.
    // Standard output goes to `output`, which defaults to /dev/null. Standard error is redirected
    // only when `errors` is given; otherwise the child keeps the test's. A failed spawn leaves
    // pid_ at -1, so started() reports false and stop() and wait() return -1.
    SimulatorProcess(const std::filesystem::path& runtime, const std::string& name, const std::filesystem::path& state,
                     std::vector<std::string> extra = {}, const std::filesystem::path& output = "/dev/null",
                     const std::filesystem::path& errors = {})
    {
        std::vector<std::string> args = {QUOR_HANDSET_SIM_PATH, "--name", name, "--state", state.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The argv and envp entries point into the strings of `args` and `variables`, so both
        // vectors must stay unchanged until posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        // The test's runtime folder goes first. Every inherited variable follows, except an
        // existing XDG_RUNTIME_DIR (16 is the length of "XDG_RUNTIME_DIR="), so the child sees
        // exactly one value, the test's own.
        std::vector<std::string> variables = {"XDG_RUNTIME_DIR=" + runtime.string()};
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) != 0)
                variables.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC empties a file left by an earlier run, so what the test reads back was printed
        // by this child alone.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        // posix_spawn takes argv[0] as the program's path and does no PATH search, so
        // QUOR_HANDSET_SIM_PATH must be a usable path.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // A child that was already waited for (pid_ reset to -1) gets no signal here.
    ~SimulatorProcess()
    {
        if (pid_ > 0 && !stop(SIGTERM))
            stop(SIGKILL);
    }

    // This is true only between a successful spawn and the first wait().
    bool started() const { return pid_ > 0; }

    // Sends the signal and waits for the end; the exit status, or -1.
    int stop(int signal)
    {
        // Once the child has been reaped, pid_ is -1, so no signal is sent to a process number
        // that may have been reused.
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, signal);
        return wait();
    }

    // Blocks until the child ends and reaps it at most once, because pid_ is cleared before the
    // wait. A normal exit gives its exit code. A death by signal gives 128 plus the signal number,
    // so SIGKILL (9) gives 137.
    int wait()
    {
        int status = 0;
        const pid_t pid = std::exchange(pid_, -1);
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// Each test gets fresh runtime and scratch folders. Sockets appear in runtime/quor-handsets, and
// each handset's state lives in scratch/<name>.
class SocketSimulator : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return runtime.path() / "quor-handsets"; }
    std::filesystem::path state(const std::string& name) const { return scratch.path() / name; }

    // A program whose handset requires the quick boot pauses that bootLink() keeps.
    std::unique_ptr<SimulatorProcess> start(const std::string& name, std::vector<std::string> extra = {},
                                            const std::filesystem::path& errors = {})
    {
        // Each key becomes `--set protocol.<key>_pause_ms=<milliseconds>`, taken from the quick
        // pause constants.
        for (const auto& [key, pause] :
             {std::pair{"bootstrap", kQuickBootstrapPause}, {"downloader", kQuickDownloaderPause}}) {
            extra.push_back("--set");
            extra.push_back(std::string("protocol.") + key + "_pause_ms=" + std::to_string(pause.count()));
        }
        // Polls the bus every 10 ms for up to 20 s until the handset's interface is listed. On
        // timeout it records a failure but still returns the process, so its destructor ends the
        // child.
        auto process = std::make_unique<SimulatorProcess>(runtime.path(), name, state(name), std::move(extra),
                                                          "/dev/null", errors);
        EXPECT_TRUE(process->started());
        const std::string wanted = SocketBus::interfacePath(name);
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
            for (const std::string& path : bus->listInterfaces())
                if (path == wanted)
                    return process;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the simulator " << name << " did not come up";
        return process;
    }

    void boot(TargetLink& link)
    {
        // Boots with a 3000-byte bootstrap (seed 1) and a 70000-byte downloader (seed 2). An
        // ASSERT inside this void helper leaves only the helper, so callers keep running after a
        // failed boot.
        ASSERT_EQ(bootLink(link, bytePattern(3000, 1), bytePattern(70000, 2)), std::make_pair(STATUS_OK, STATUS_OK));
    }

    TempDir runtime;
    TempDir scratch;
    // Watches the same folder that folder() names, so its listing shows what the children serve.
    std::shared_ptr<SocketBus> bus = std::make_shared<SocketBus>(runtime.path() / "quor-handsets");
};

// Another program's link is never broken into: its handset is busy for a second one, which
// takes the next free handset instead, and gets it once the first link has closed.
TEST_F(SocketSimulator, AHandsetInUseIsBusyForAnotherProgramAndPassedOver)
{
    auto h1 = start("h1");
    TargetLink first(bus);
    ASSERT_TRUE(first.openLink());
    ASSERT_EQ(first.devicePath(), SocketBus::interfacePath("h1"));
    boot(first);

    // A second bus on the same folder stands for another program. While h1 is the only handset and
    // the first link holds it, opening fails as Busy.
    TargetLink second(std::make_shared<SocketBus>(folder()));
    EXPECT_FALSE(second.openLink());
    EXPECT_EQ(second.openFailure().kind, OpenFailureKind::Busy) << second.openFailure().detail;

    auto h2 = start("h2");
    ASSERT_TRUE(second.openLink());
    EXPECT_EQ(second.devicePath(), SocketBus::interfacePath("h2"));
    // Opening walked the handsets in listed order, recorded h1 with its Busy reason, and then took
    // h2.
    ASSERT_EQ(second.passedOver().size(), 1u);
    EXPECT_EQ(second.passedOver()[0].path, SocketBus::interfacePath("h1"));
    EXPECT_EQ(second.passedOver()[0].failure.kind, OpenFailureKind::Busy);
    second.closeLink();

    // The first program's session went on untouched.
    ASSERT_EQ(first.sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(first.readResponse());
    first.closeLink();
    // With h1 free again it is the first one listed, so the open takes it and passes over nothing.
    ASSERT_TRUE(second.openLink());
    EXPECT_EQ(second.devicePath(), SocketBus::interfacePath("h1"));
    EXPECT_TRUE(second.passedOver().empty());
}

TEST_F(SocketSimulator, BootsReadsFlashInformationAndWritesItsStateAtExit)
{
    auto process = start("handset");
    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.devicePath(), "simsock:usb#vid_114f&pid_2810#handset");
    boot(link);
    ASSERT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    EXPECT_NE(link.payloadText().find("FLASH_ROM_SIZE:33554432\r\n"), std::string::npos);
    EXPECT_NE(link.payloadText().find("FLASH_MAX_SECTOR_COUNT:259\r\n"), std::string::npos);

    // 0x8000 bytes (32 KiB) with seed 3, sent in one packet: a data header of kFrameSize bytes
    // followed by the data.
    const auto data = bytePattern(0x8000, 3);
    std::vector<std::uint8_t> packet(kFrameSize + data.size());
    TargetLink::writeDataHeader(packet, static_cast<std::uint32_t>(data.size()), CMD_FLASH_DATA);
    std::copy(data.begin(), data.end(), packet.begin() + kFrameSize);
    ASSERT_EQ(link.sendCommand(CMD_SECTOR_SELECT, 0x8000), STATUS_OK); // a 32 KiB sector, read back first
    ASSERT_EQ(link.sendCommand(CMD_SECTOR_READ), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    ASSERT_EQ(link.sendPacket(packet), STATUS_OK);
    // Reads the sector back so the payload can be compared byte for byte with what was written.
    ASSERT_EQ(link.sendCommand(CMD_FLASH_READ, 0x8000, 0, 0x8000), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), link.boundedPayload().begin(), link.boundedPayload().end()));
    link.closeLink();

    // After SIGTERM the program exits with 0, removes its socket file and writes flash.bin and
    // session.json.
    EXPECT_EQ(process->stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(folder() / "handset.sock"));
    // 0x02000000 is 33554432 bytes, the FLASH_ROM_SIZE the handset reported.
    EXPECT_EQ(std::filesystem::file_size(state("handset") / "flash.bin"), 0x02000000u);
    const std::string json = readFileText(state("handset") / "session.json");
    EXPECT_NE(json.find("\"sectorsProgrammed\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"commands\": {\"1\": 1, \"6\": 1, \"8\": 1, \"9\": 1, \"10\": 1}"), std::string::npos)
        << json;
    std::ifstream flash(state("handset") / "flash.bin", std::ios::binary);
    std::vector<std::uint8_t> stored(data.size());
    // The sector address is also the byte offset into flash.bin, so the written data must sit at
    // offset 0x8000.
    flash.seekg(0x8000);
    flash.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    EXPECT_EQ(stored, data);
}

TEST_F(SocketSimulator, PrintsEachViolationAsItHappensAndListsItInSessionJson)
{
    const std::filesystem::path errors = scratch.path() / "stderr.txt";
    auto process = start("handset", {}, errors);
    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());
    boot(link);
    // The first FMS_INIT, with arguments 0 and 0, is refused and logged as a violation. The
    // second, with 0 and 1, passes and adds no line.
    EXPECT_EQ(link.sendCommand(CMD_FMS_INIT, 0, 0), HandsetModel::kFailed);
    const std::string line =
        "quor-handset-sim: handset: violation: byte-9: transfer 3 (command 18): [9]=00, code 18 wants 1\n";
    // The file is read while the child still runs, so the line must already be written when the
    // violation happens, not at exit.
    EXPECT_EQ(readFileText(errors), line) << "on standard error before the session ends";
    EXPECT_EQ(link.sendCommand(CMD_FMS_INIT, 0, 1), STATUS_OK);
    link.closeLink();

    EXPECT_EQ(process->stop(SIGTERM), 0);
    // Stopping adds nothing to standard error; the one violation is then also listed in
    // session.json.
    EXPECT_EQ(readFileText(errors), line);
    const std::string json = readFileText(state("handset") / "session.json");
    EXPECT_NE(json.find("\"violations\": [\n    \"byte-9: transfer 3 (command 18): [9]=00, code 18 wants 1\"\n  ]"),
              std::string::npos)
        << json;
}

// A socket file that nobody listens on any more, as a killed program leaves behind.
void leaveStaleSocket(const std::filesystem::path& path)
{
    // The zeroed address keeps a terminating zero, because strncpy copies at most sizeof sun_path
    // - 1 bytes. Binding without listening, then closing, leaves the socket file with no one
    // behind it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(SocketSimulator, ListsLiveHandsetsByNameAndRefusesADuplicate)
{
    auto beta = start("beta");
    auto alpha = start("alpha");
    leaveStaleSocket(folder() / "stale.sock");
    std::ofstream(folder() / "notes.sock") << "not a socket";
    // Only live sockets are listed, sorted by name even though beta started first. The stale
    // socket and the plain file named .sock are skipped.
    EXPECT_EQ(bus->listInterfaces(),
              (std::vector<std::string>{SocketBus::interfacePath("alpha"), SocketBus::interfacePath("beta")}));

    // A second program with a name already served exits with status 1, and the first keeps
    // serving.
    EXPECT_EQ(SimulatorProcess(runtime.path(), "alpha", state("alpha-again")).wait(), 1);
    EXPECT_EQ(bus->listInterfaces().size(), 2u) << "the first alpha still serves";

    ::chmod(folder().c_str(), 0777);
    // With the folder writable by everyone, listing shows nothing and opening a known handset
    // fails. The mode is then set back to 0700.
    EXPECT_TRUE(bus->listInterfaces().empty()) << "a folder others can write to is not trusted";
    EXPECT_FALSE(bus->open(SocketBus::interfacePath("alpha")));
    ::chmod(folder().c_str(), 0700);
}

TEST_F(SocketSimulator, ClosingTheLinkBreaksAStalledTransfer)
{
    // With the stall_command=1 fault set, the first command after boot gets no answer.
    auto process = start("handset", {"--set", "faults.stall_command=1"});
    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());
    boot(link);
    // The command runs on another thread. Still being pending after 100 ms shows it is stalled.
    // Closing from this thread must then make it return STATUS_LINK_FAILED within 1 s.
    auto stalled = std::async(std::launch::async, [&] { return link.sendCommand(CMD_FLASH_INFO); });
    ASSERT_EQ(stalled.wait_for(100ms), std::future_status::timeout);
    const auto closed = std::chrono::steady_clock::now();
    link.closeLink();
    EXPECT_EQ(stalled.get(), STATUS_LINK_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);

    // The same link can open again; the program serves a new session after the broken one.
    ASSERT_TRUE(link.openLink()) << "the program serves the next plug-in";
    boot(link);
    link.closeLink();
    EXPECT_EQ(process->stop(SIGTERM), 0);
}

TEST_F(SocketSimulator, KilledSimulatorMakesTransfersFailInsteadOfHanging)
{
    auto process = start("handset");
    TargetLink link(bus);
    ASSERT_TRUE(link.openLink());
    boot(link);
    // SIGKILL gives 128 + 9, and the killed program leaves its socket file behind.
    EXPECT_EQ(process->stop(SIGKILL), 128 + SIGKILL);

    auto attempt = std::async(std::launch::async, [&] {
        const std::uint8_t status = link.sendCommand(CMD_FLASH_INFO);
        return std::make_pair(status, link.readResponse());
    });
    // Both the send and the read must fail within 10 s instead of blocking on the dead peer.
    ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(attempt.get(), std::make_pair(STATUS_LINK_FAILED, false));
    link.closeLink();
    // The leftover socket file has no listener, so it is not listed and opening finds nothing.
    EXPECT_TRUE(bus->listInterfaces().empty()) << "its socket is stale now";
    EXPECT_FALSE(link.openLink());
}

// A tool of another version opens with the first framing and another magic: refused at once,
// the connection ended, never a wait for bytes that do not come.
TEST_F(SocketSimulator, RefusesAToolOfAnotherVersionAtOpen)
{
    auto process = start("handset");
    // A 10 s receive timeout keeps this raw client from blocking forever if the program never
    // answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const auto address = socketwire::socketAddress(folder() / "handset.sock");
    ASSERT_TRUE(address);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    // A 13-byte open message as another version frames it. The program must answer with an 8-byte
    // reply header exactly equal to this one, then close, so the next recv returns 0.
    const std::array<std::uint8_t, 13> open{1, 0, 0, 0, 5, 0, 0, 0, 'Q', 'H', 'S', '1', 0};
    ASSERT_TRUE(socketwire::sendAll(fd, open));
    std::array<std::uint8_t, socketwire::kReplyHeaderSize> reply{};
    ASSERT_TRUE(socketwire::receiveAll(fd, reply));
    EXPECT_EQ(reply, (std::array<std::uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0})) << "refused";
    std::uint8_t more = 0;
    EXPECT_EQ(::recv(fd, &more, 1, 0), 0) << "and the connection ended";
    ::close(fd);
}

TEST_F(SocketSimulator, CommandLineVersionAndUsageErrors)
{
    const std::filesystem::path printed = scratch.path() / "stdout.txt";
    // `--version` prints one line of the form "quor-handset-sim" followed by four dot-separated
    // numbers on standard output, captured in `printed`, and exits with 0.
    SimulatorProcess version(runtime.path(), "handset", state("handset"), {"--version"}, printed);
    EXPECT_EQ(version.wait(), 0);
    std::ifstream in(printed);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_match(text, std::regex("quor-handset-sim [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"))) << text;

    // An unknown option, --state without its value and a surplus argument each end with usage
    // status 2.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--no-such-option"}, {"--state"}, {"surplus"}}) {
        SimulatorProcess wrong(runtime.path(), "handset", state("handset"), extra);
        EXPECT_EQ(wrong.wait(), 2) << extra.front();
    }
    // A name holding "../" is refused with status 2. Since no run created the handset folder, none
    // of them served anything.
    SimulatorProcess badName(runtime.path(), "../escape", state("handset"));
    EXPECT_EQ(badName.wait(), 2);
    EXPECT_FALSE(std::filesystem::exists(folder())) << "nothing was served";
}

} // namespace
} // namespace quor::test
