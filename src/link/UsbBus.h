#pragma once
// The seam between the link and the machine: device enumeration and device I/O. Three buses
// implement it: libusb (real handsets), the simulator socket bus (quor-handset-sim programs),
// the in-process simulator bus, plus scripted buses in tests. Nothing above this interface
// knows which one it talks to.

#include "link/OpenFailure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quor {

// One opened handle: the interface itself (control requests) or one of its pipes.
//
// Every operation may block; close() may be called from any thread at any time and makes a
// blocked or later operation fail promptly (within about a second). The object itself stays
// valid for as long as someone holds the shared_ptr, so a closing thread never frees what a
// transferring thread still uses.
class UsbChannel {
public:
    virtual ~UsbChannel() = default;

    // The device control call: the 10-byte request block, a 1-byte answer.
    // False when the call failed; `status` is then left as it was.
    virtual bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) = 0;

    // Writes the bytes. False when the write failed; `written` tells how many went out.
    virtual bool write(std::span<const std::uint8_t> bytes, std::size_t& written) = 0;

    // One read of at most buffer.size() bytes. False when the read failed.
    virtual bool read(std::span<std::uint8_t> buffer, std::size_t& got) = 0;

    // Cancels what is in flight and makes every later call fail. Idempotent, thread-safe.
    virtual void close() = 0;

    // The USB serial number of the device the channel was opened on, as usbSerialNumber()
    // keeps it; empty when it has none or the bus cannot tell.
    virtual std::string serialNumber() const { return {}; }
};

// An opened channel, or why there is none.
struct OpenResult {
    std::shared_ptr<UsbChannel> channel;
    OpenFailure failure; // kind None exactly when channel is set
};

class UsbBus {
public:
    virtual ~UsbBus() = default;

    // The interface paths of the handsets present now, in a stable enumeration order.
    virtual std::vector<std::string> listInterfaces() = 0;

    // Opens an interface path, or a pipe path (interface path, '\', "PIPE00" or "PIPE01").
    // nullptr when it cannot be opened.
    virtual std::shared_ptr<UsbChannel> open(const std::string& path) = 0;

    // open() that also says why a path did not open. Every bus of the program gives its
    // reasons; a bus that does not (a test's wrapper) reports Other without a detail.
    virtual OpenResult tryOpen(const std::string& path);

    // Whether this interface could be opened now, without disturbing whoever holds it (a job
    // in another program keeps its handset). None when it could.
    virtual OpenFailure checkAccess(const std::string& interfacePath);
};

} // namespace quor
