#pragma once
// Handsets on an emulated USB bus, so that the real libusb bus runs end to end in tests.
//
// A umockdev testbed provides each handset's sysfs entry (descriptors, bus number, address)
// and its device node. Every usbfs request on the node reaches the handset's device side,
// which is a HandsetModel:
//   - claiming the interface plugs the model in; releasing it, or closing the node, unplugs;
//   - a vendor control OUT (0x41, request 0x01, the interface) hands its 10 bytes to
//     HandsetModel::control, and the vendor control IN that follows (0xC1, request 0x02)
//     returns the status byte the model answered; a control OUT before that status was read,
//     or a status read with no control OUT before it, is a protocol violation: it stalls and
//     is reported to the model;
//   - bulk OUT URBs feed HandsetModel::write as one stream, however libusb split them;
//   - bulk IN URBs wait until the model has a response queued and are filled from it, one
//     response after the other, as a device's IN FIFO would (a wait is no read: the model's
//     "read without a response" rule is not applied here);
//   - a discarded URB completes as cancelled;
//   - anything else a handset would stall (other control requests, a status asked for with
//     no request before it) completes with a stall.
// When the model drops off (its disconnect fault) or the test pulls the cable, the handset
// leaves the bus listing, then URBs in flight complete as "device gone" and every later
// request fails with ENODEV.
//
// The process must run under umockdev's preload library (umockdev-wrapper); check
// UsbTestbed::emulating() first.
//
//   UsbTestbed testbed;
//   auto model = makeStrictHandset();                 // support/jobs/SimulatedHandset.h
//   EmulatedHandset& handset = testbed.addHandset(model, {.port = 4, .address = 2});
//   TargetLink link(std::make_shared<LibusbBus>());   // finds handset.interfacePath()

#include "sim/HandsetModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace quor::test {

// Where a device sits: bus 1, port `port` of the root hub, device address `address`.
struct UsbPlace {
    std::uint8_t port = 4;
    std::uint8_t address = 2;
};

// One URB as the device side received it.
struct UrbRecord {
    enum Kind { Control, BulkIn, BulkOut } kind = Control;
    int length = 0;            // buffer length (setup packet included for control URBs)
    bool continuation = false; // a later piece of a transfer libusb split
};

class EmulatedHandset;

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Whether this process sees the testbed instead of the machine's /sys and /dev.
    bool emulating() const;

    EmulatedHandset& addHandset(std::shared_ptr<HandsetModel> model, UsbPlace place);
    // Lets processes of other users (a test's child dropped to an unprivileged user) see the
    // emulated bus: its folders and files become readable, device nodes keep their mode, and
    // its root is writable as /tmp is (the preload puts its udev monitors there).
    void shareWithOtherUsers();
    // A device that is not a handset (another vendor), to be passed over by discovery.
    void addOtherDevice(UsbPlace place, std::uint16_t vendor, std::uint16_t product);

private:
    UMockdevTestbed* testbed_;
    std::string probe_; // a file only visible through the emulation
    std::vector<std::unique_ptr<EmulatedHandset>> handsets_;
};

class EmulatedHandset {
public:
    EmulatedHandset(UMockdevTestbed* testbed, std::shared_ptr<HandsetModel> model, UsbPlace place);
    ~EmulatedHandset();
    EmulatedHandset(const EmulatedHandset&) = delete;
    EmulatedHandset& operator=(const EmulatedHandset&) = delete;

    // False when the testbed refused the device or its request handler.
    bool attached() const { return attached_; }
    HandsetModel& model() const { return *model_; }
    // The path LibusbBus lists for this place.
    std::string interfacePath() const;

    // The cable pulled: URBs in flight fail as "device gone" and the handset leaves the bus.
    void unplug();
    // Its device node refuses to be opened, as without the udev rule: mode 0000. Root opens
    // it all the same; a test running as root meets the refusal in an unprivileged child.
    void denyAccess();
    bool gone() const;

    // --- Observation ---------------------------------------------------------------------
    std::vector<UrbRecord> urbs() const; // every URB submitted, in order
    std::size_t waitingInUrbs() const;   // bulk IN URBs waiting for a response
    int claims() const;                  // successful claims of the interface
    bool claimed() const;
    std::size_t discards() const; // URBs discarded while still in flight

private:
    struct Device; // the request handler and the device-side thread

    UMockdevTestbed* testbed_;
    std::string sysfsPath_;
    UsbPlace place_;
    std::shared_ptr<HandsetModel> model_;
    std::unique_ptr<Device> device_;
    bool attached_ = false;
};

// The handset's configuration descriptor set as sysfs shows it: device descriptor, then one
// configuration with one vendor interface holding a bulk IN and a bulk OUT endpoint.
std::vector<std::uint8_t> handsetDescriptors(std::uint16_t vendor, std::uint16_t product);

} // namespace quor::test
