#pragma once
// The wire between the tool's SocketBus and a quor-handset-sim program: the folder the
// sockets live in, their names, the message framing and the blocking send/receive both
// sides use. Messages, all integers little-endian:
//   request: op (1 byte), 3 zero bytes, body length (4), issued (8), body
//   open:    op 1, 3 zero bytes, body length (4), body -- no `issued`
//   reply:   result (1 byte: 0 = the call succeeded, 1 = it failed), 3 zero bytes,
//            body length (4), body
// `issued` is when the tool made the call, in nanoseconds of the monotonic clock both
// programs share: a simulated link's latency runs from there, as a USB transfer's runs from
// its submission, so the socket's own trip overlaps it instead of adding to it. The open
// request keeps the first framing, which every version reads alike: a program of another
// version refuses the magic in its body rather than waiting for bytes that never come.
// The ops and their bodies are described with SocketBus.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <span>
#include <string_view>
#include <sys/un.h>

namespace quor::socketwire {

inline constexpr std::uint8_t kOpOpen = 1;
inline constexpr std::uint8_t kOpControl = 2;
inline constexpr std::uint8_t kOpWrite = 3;
inline constexpr std::uint8_t kOpRead = 4;
inline constexpr std::string_view kMagic = "QHS2";
inline constexpr std::size_t kOpenHeaderSize = 8;
inline constexpr std::size_t kRequestHeaderSize = 16;
inline constexpr std::size_t kReplyHeaderSize = 8;
inline constexpr std::size_t kMaxBody = 1 << 20;
inline constexpr std::string_view kSocketSuffix = ".sock";
// The body of a refused open when another program has the handset: a simulator serves one
// client at a time, as a claimed USB interface does.
inline constexpr std::string_view kOpenBusyReply = "busy";

enum class Endpoint : std::uint8_t { Interface = 0, In = 1, Out = 2 };

// $XDG_RUNTIME_DIR/quor-handsets, or /tmp/quor-handsets-<uid> without it.
std::filesystem::path handsetSocketDirectory();
// Names become file names: letters, digits, '.', '_', '-', at most 64, no leading '.'.
bool isValidHandsetName(std::string_view name);
// The address of a socket file; none when the path does not fit.
std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path);
// Whole-buffer transfers that retry after signals; false when the peer went away.
bool sendAll(int fd, std::span<const std::uint8_t> bytes);
bool receiveAll(int fd, std::span<std::uint8_t> bytes);
// A whole message, header and body, in one system call where the socket takes it: the peer
// then wakes once for it, not once per part.
bool sendMessage(int fd, std::span<const std::uint8_t> header, std::span<const std::uint8_t> body);
// Nanoseconds of the monotonic clock (std::chrono::steady_clock), as `issued` carries them.
std::uint64_t monotonicNanoseconds();
// Waits until the socket has something to read (or hung up). A reader blocked in recv() is
// also woken each time the peer takes bytes we sent (the socket signals room to write on
// the wait queue the reader sleeps on); poll() wakes for input only, sparing the process a
// wake-up and a task switch for every message.
void waitReadable(int fd);
// The same with a bound: false when `events` (input by default) did not come within
// `timeoutMs` milliseconds.
bool waitReadable(int fd, int timeoutMs, short events = POLLIN);

} // namespace quor::socketwire
