#pragma once
// The bus of simulated handsets served by quor-handset-sim programs: every live socket
// "<name>.sock" in the handsets folder is one handset, listed as the interface path
// "simsock:usb#vid_114f&pid_2810#<name>", so discovery finds it like a real one.
//
// Each opened channel is its own connection to the program, framed as SocketWire.h says
// (each request carries when it was issued):
//   op 1 open:    body "QHS2" + endpoint (0 interface, 1 PIPE00 IN, 2 PIPE01 OUT); reply body
//                 the handset's USB serial number (at most kMaxUsbSerialLength bytes), empty
//                 when it has none. Must come first. Opening the interface is a fresh plug-in.
//   op 2 control: body the 10-byte block; reply body the status byte
//   op 3 write:   body the bytes; reply body the count written (4), also on failure
//   op 4 read:    body the buffer size (4); reply body the bytes read
// Bodies are at most socketwire::kMaxBody bytes each way. Closing a channel shuts its socket down,
// which fails a call blocked on it at once; the program then ends the session.

#include "link/UsbBus.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quor {

inline constexpr std::string_view kSocketInterfacePrefix = "simsock:";

class SocketBus : public UsbBus {
public:
    explicit SocketBus(std::filesystem::path directory = defaultDirectory());

    // $XDG_RUNTIME_DIR/quor-handsets, or /tmp/quor-handsets-<uid> without it.
    static std::filesystem::path defaultDirectory();
    // A folder of ours that nobody else can write to; sockets elsewhere are not trusted.
    static bool directoryIsSafe(const std::filesystem::path& directory);
    // The interface path of the handset served under that name.
    static std::string interfacePath(std::string_view name);

    // The live handsets, sorted by name; stale sockets (nobody listening) are skipped.
    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    // Reasons: the program gone (no socket, nobody listening), no permission on its socket,
    // or the program refusing the open (a handset that dropped off).
    OpenResult tryOpen(const std::string& path) override;

    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

} // namespace quor
