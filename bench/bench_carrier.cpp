// What one round trip between the tool and a handset program costs the tool, apart from any
// handset work: a request and its reply over a Unix socket framed as the socket bus frames
// them, with a peer thread that answers at once. The time per round trip is wall time (both
// wake-ups included); the CPU time is the calling thread's alone, the tool's share.
//
// `cores:same` runs both threads on one core (a wake-up without an inter-processor interrupt),
// `cores:apart` on two. For comparison, BM_SpinRoundTrip hands a word back and forth through
// shared memory with both sides spinning: the floor of any carrier, paid in spinning CPU.

#include "base/ByteOrder.h"
#include "link/SocketWire.h"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quor;
using namespace quor::socketwire;

void pinTo(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Requests of `size` bytes answered with a 1-byte reply, as a control request or a write is.
void BM_SocketRoundTrip(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool sameCore = state.range(1) != 0;
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread peer([&] {
        pinTo(sameCore ? 0 : 1);
        std::array<std::uint8_t, kRequestHeaderSize> header{};
        std::vector<std::uint8_t> body;
        std::array<std::uint8_t, kReplyHeaderSize + 1> reply{0, 0, 0, 0, 1, 0, 0, 0, 0};
        for (;;) {
            waitReadable(fds[1]);
            if (!receiveAll(fds[1], header))
                return;
            body.resize(readLe32(header, 4));
            if (!receiveAll(fds[1], body) || !sendAll(fds[1], reply))
                return;
        }
    });
    pinTo(0);
    std::array<std::uint8_t, kRequestHeaderSize> header{3};
    writeLe32(header, 4, static_cast<std::uint32_t>(size));
    const std::vector<std::uint8_t> body(size, 0x5A);
    std::array<std::uint8_t, kReplyHeaderSize + 1> reply{};
    for (auto _ : state) {
        sendMessage(fds[0], header, body);
        waitReadable(fds[0]);
        receiveAll(fds[0], reply);
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_SocketRoundTrip)
    ->ArgNames({"bytes", "cores:same"})
    ->Args({10, 0})
    ->Args({32 * 1024, 0})
    ->Args({10, 1})
    ->Args({32 * 1024, 1});

void BM_SpinRoundTrip(benchmark::State& state)
{
    std::atomic<std::uint64_t> request{0}, reply{0};
    std::atomic<bool> done{false};
    std::thread peer([&] {
        pinTo(1);
        std::uint64_t seen = 0;
        while (!done.load(std::memory_order_relaxed)) {
            const std::uint64_t now = request.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                reply.store(now, std::memory_order_release);
            }
        }
    });
    pinTo(0);
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        request.store(++sequence, std::memory_order_release);
        while (reply.load(std::memory_order_acquire) != sequence) {
        }
    }
    done = true;
    peer.join();
}
BENCHMARK(BM_SpinRoundTrip);

} // namespace

BENCHMARK_MAIN();
