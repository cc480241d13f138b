#pragma once
// A bus that records every transfer on the buses under it as a usbmon capture (see
// CaptureFile.h), whatever carries them: real handsets, simulator programs, the in-process
// simulator. A bug report can then say exactly what went over the wire, and a ReplayBus can
// play it back in a test.
//
// Each channel call becomes the USB transfers that carry it (see docs/usb-link.md): a control
// call is the vendor control OUT with the 10-byte block (0x41, request 1) and the control IN
// of the status byte (0xC1, request 2), a write one bulk OUT on endpoint 0x02, a read one bulk
// IN on endpoint 0x81, each as its submission and completion. The capture shows interface 0,
// those endpoints and, for a real handset, the bus number of its path, whatever the device
// really uses. A call that failed completes with -EPIPE, one cut short by closing the link
// with -ENOENT (cancelled); a failed control call shows only its first transfer, since the
// bus cannot tell which one failed.

#include "link/CaptureFile.h"
#include "link/UsbBus.h"

#include <memory>
#include <string>

namespace quor {

class CaptureBus : public UsbBus {
public:
    CaptureBus(std::shared_ptr<UsbBus> inner, std::shared_ptr<CaptureWriter> writer);

    // The inner bus wrapped around a new capture file; none with `problem` set when the file
    // cannot be made.
    static std::shared_ptr<CaptureBus> toFile(std::shared_ptr<UsbBus> inner, const std::string& path,
                                              std::string& problem);

    // Whether writing the capture failed; it then holds the transfers up to the failure.
    bool recordingFailed() const;
    // Why it failed, empty while it did not.
    std::string recordingFailure() const;

    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

    struct Recorder; // shared with the channels

private:
    std::shared_ptr<UsbBus> inner_;
    std::shared_ptr<CaptureWriter> writer_;
    std::shared_ptr<Recorder> recorder_;
};

} // namespace quor
