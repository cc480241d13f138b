// The libusb bus against an emulated handset: a USB device node whose usbfs requests this test
// answers itself, so enumeration, claiming, the control carrier, the bulk pipes and the
// cancellation by close all go through the real libusb. The emulation needs umockdev's preload
// library in the process from its start, so one test runs the others in a child process.

#if QUOR_HAVE_UMOCKDEV

#include "link/LibusbBus.h"
#include "link/TargetLink.h"

#include <gtest/gtest.h>

#include <linux/usbdevice_fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quor::test {
namespace {

// The name carries no directory, so the dynamic loader looks it up on its usual search path. Only
// the child gets it, through the environment built in RunsTheEmulatedHandsetTests.
constexpr char kPreload[] = "libumockdev-preload.so.0";

// Whether this process started with the emulation preloaded (umockdev's own check also wants
// a testbed to exist already).
bool emulationPreloaded()
{
    // The check is a substring match, so the library counts wherever it sits in the preload list.
    // The parent strips its own LD_PRELOAD and puts this library in the child's, so only the child
    // passes it.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// This node matches the record's N: and DEVNAME lines, so the device libusb finds by enumeration
// is the one whose ioctls this handler answers.
constexpr char kDeviceNode[] = "/dev/bus/usb/001/002";

// A handset in port 4 of bus 1. Interface 0 has no endpoints; interface 1 has bulk IN 0x81 and
// bulk OUT 0x02, so the bus must pick interface 1 and address its requests to it.
constexpr char kDeviceRecord[] = "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4\n"
                                 "N: bus/usb/001/002\n"
                                 "E: SUBSYSTEM=usb\n"
                                 "E: DEVTYPE=usb_device\n"
                                 "E: DRIVER=usb\n"
                                 "E: BUSNUM=001\n"
                                 "E: DEVNUM=002\n"
                                 "E: DEVNAME=/dev/bus/usb/001/002\n"
                                 "A: busnum=1\\n\n"
                                 "A: devnum=2\\n\n"
                                 "A: bConfigurationValue=1\\n\n"
                                 "A: speed=480\\n\n"
                                 "H: descriptors="
                                 "12010002000000404f11102800010000" // device: vendor 114f, product 2810
                                 "0001"
                                 "09022900020100803209040000"       // configuration, interface 0
                                 "00ff0000000904010002ff000000"     // interface 1 with two endpoints
                                 "0705810200020007050202000200\n";  // bulk IN 0x81, bulk OUT 0x02

// submit tells transfers apart by endpoint. A non-control transfer to kBulkOut is a write, and any
// other non-control transfer is parked as a read.
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkOut = 0x02;
// Tests expect this number in every setup packet's index field and in the list of claimed and
// released interfaces.
constexpr std::uint16_t kHandsetInterface = 1;

// A resolved piece of the client's ioctl argument, released with the last copy.
using DataRef = std::shared_ptr<UMockdevIoctlData>;

// The deleter unrefs the data, so each Urb holding a copy keeps the client's memory resolved until
// its last copy goes. The null argument is umockdev's error out-parameter.
DataRef resolve(UMockdevIoctlData* parent, gsize offset, gsize length)
{
    return DataRef(umockdev_ioctl_data_resolve(parent, offset, length, nullptr), umockdev_ioctl_data_unref);
}

// What the emulated handset does with the answer stage of one control request.
struct StatusAnswer {
    // Byte writes `status` into the first data byte if the request asks for at least one. NoByte
    // completes with no data. Stall completes with -EPIPE. When nothing is queued, submit uses
    // this default: a Byte answer of 0.
    enum Kind { Byte, NoByte, Stall } kind = Byte;
    std::uint8_t status = 0;
};

// The eight setup bytes, decoded little-endian, plus the data stage. The defaulted comparison lets
// a test check the whole sequence of requests at once.
struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> data; // data stage of a request to the device
    bool operator==(const SetupPacket&) const = default;
};

class EmulatedHandset {
public:
    // onIoctl receives `this` as its user data. attached_ is true only if both the ioctl attach
    // and the device record succeed, and SetUp asserts on it.
    EmulatedHandset() : testbed_(umockdev_testbed_new()), handler_(umockdev_ioctl_base_new())
    {
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedHandset::onIoctl), this);
        attached_ = umockdev_testbed_attach_ioctl(testbed_, kDeviceNode, handler_, nullptr) &&
                    umockdev_testbed_add_from_string(testbed_, kDeviceRecord, nullptr);
    }
    ~EmulatedHandset()
    {
        g_object_unref(handler_);
        g_object_unref(testbed_);
    }
    EmulatedHandset(const EmulatedHandset&) = delete;
    EmulatedHandset& operator=(const EmulatedHandset&) = delete;

    bool attached() const { return attached_; }

    // Answers are taken one per device-to-host control request, in the order the requests are
    // submitted.
    void answerStatus(StatusAnswer answer)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    // Queuing serves reads that are already parked at once, so a worker blocked in a read is
    // released by this call alone.
    void queueResponse(std::vector<std::uint8_t> block)
    {
        std::lock_guard lock(mutex_);
        responses_.push_back(std::move(block));
        serveWaitingReads();
    }
    // From here on, every claim and every disconnect-claim fails with EBUSY.
    void refuseClaims()
    {
        std::lock_guard lock(mutex_);
        refuseClaims_ = true;
    }

    // The getters return copies taken under the lock, because the handler thread may be appending
    // at the same time.
    std::vector<SetupPacket> setups() const
    {
        std::lock_guard lock(mutex_);
        return setups_;
    }
    std::vector<std::uint8_t> bulkOut() const
    {
        std::lock_guard lock(mutex_);
        return bulkOut_;
    }
    std::vector<int> claimedInterfaces() const
    {
        std::lock_guard lock(mutex_);
        return claimed_;
    }
    std::vector<int> releasedInterfaces() const
    {
        std::lock_guard lock(mutex_);
        return released_;
    }
    std::size_t waitingReads() const
    {
        std::lock_guard lock(mutex_);
        return waitingReads_.size();
    }

private:
    // A completion waiting to be reaped. status and actualLength reach the client's urb only when
    // reap writes them there.
    struct Urb {
        DataRef urb;
        int status = 0;
        int actualLength = 0;
    };

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        return static_cast<EmulatedHandset*>(self)->handle(client);
    }

    // The lock covers the whole request. Every branch completes the client itself. Requests not
    // listed fail with ENOTTY.
    gboolean handle(UMockdevIoctlClient* client)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard lock(mutex_);
        switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            DataRef caps = resolve(arg, 0, sizeof(std::uint32_t));
            // The capabilities are written as one 32-bit word straight into the client's memory.
            const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(caps->data, &value, sizeof value);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_CLAIMINTERFACE:
        // A disconnect-claim is recorded like a plain claim, so claimedInterfaces shows the
        // interface whichever call the bus uses.
        case USBDEVFS_DISCONNECT_CLAIM: {
            DataRef number = resolve(arg, 0, sizeof(unsigned int));
            unsigned int interface = 0;
            std::memcpy(&interface, number->data, sizeof interface);
            if (refuseClaims_) {
                umockdev_ioctl_client_complete(client, -1, EBUSY);
                return TRUE;
            }
            claimed_.push_back(static_cast<int>(interface));
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_RELEASEINTERFACE: {
            DataRef number = resolve(arg, 0, sizeof(unsigned int));
            unsigned int interface = 0;
            std::memcpy(&interface, number->data, sizeof interface);
            released_.push_back(static_cast<int>(interface));
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_SUBMITURB:
            submit(client, arg);
            return TRUE;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            reap(client, arg);
            return TRUE;
        case USBDEVFS_DISCARDURB:
            discard(client, arg);
            return TRUE;
        default:
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
    }

    // Control transfers and bulk writes complete at once and wait in completed_ for a reap. Bulk
    // reads wait until a response is queued.
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        DataRef urbData = resolve(arg, 0, sizeof(usbdevfs_urb));
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        // The pointer stored in the urb's buffer field is resolved to buffer_length bytes. After
        // that, urb->buffer can be read and written from this process.
        DataRef buffer = resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                                   static_cast<gsize>(urb->buffer_length));
        auto* bytes = static_cast<std::uint8_t*>(urb->buffer);
        Urb done{urbData, 0, 0};

        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            SetupPacket setup;
            setup.requestType = bytes[0];
            setup.request = bytes[1];
            // The fields are little-endian. For example, index bytes 01 00 give 1, the handset
            // interface the tests expect.
            setup.value = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
            setup.index = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
            setup.length = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
            // Bit 0x80 of the request type is the USB direction bit. When it is clear, the data
            // stage follows the setup at offset 8 and is taken whole.
            if ((setup.requestType & 0x80) == 0) {
                setup.data.assign(bytes + 8, bytes + 8 + setup.length);
                done.actualLength = setup.length;
            } else {
                StatusAnswer answer;
                if (!answers_.empty()) {
                    answer = answers_.front();
                    answers_.pop_front();
                }
                if (answer.kind == StatusAnswer::Stall) {
                    done.status = -EPIPE;
                } else if (answer.kind == StatusAnswer::Byte && setup.length >= 1) {
                    bytes[8] = answer.status;
                    done.actualLength = 1;
                }
            }
            setups_.push_back(std::move(setup));
            completed_.push_back(std::move(done));
        } else if (urb->endpoint == kBulkOut) {
            // Every write is appended in order, so bulkOut() is the concatenation of all frames
            // sent.
            bulkOut_.insert(bulkOut_.end(), bytes, bytes + urb->buffer_length);
            done.actualLength = urb->buffer_length;
            completed_.push_back(std::move(done));
        } else {
            waitingReads_.push_back(std::move(done));
            serveWaitingReads();
        }
        // Submission itself always succeeds. A transfer's outcome reaches the client only through
        // reap.
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // The handset sends each response as one stream of bytes; libusb may split a large read
    // into several requests, each taking what is left of the response up to its own length.
    void serveWaitingReads()
    {
        // For example, a 100-byte response met by 64-byte reads gives the first read 64 bytes and
        // leaves the offset at 64. The second read gets 36 bytes, the offset reaches the size, and
        // the response is popped with the offset reset to 0.
        while (!waitingReads_.empty() && !responses_.empty()) {
            Urb read = std::move(waitingReads_.front());
            waitingReads_.pop_front();
            auto* urb = reinterpret_cast<usbdevfs_urb*>(read.urb->data);
            const std::vector<std::uint8_t>& block = responses_.front();
            const std::size_t length =
                std::min(block.size() - responseOffset_, static_cast<std::size_t>(urb->buffer_length));
            std::memcpy(urb->buffer, block.data() + responseOffset_, length);
            read.actualLength = static_cast<int>(length);
            responseOffset_ += length;
            if (responseOffset_ == block.size()) {
                responses_.pop_front();
                responseOffset_ = 0;
            }
            completed_.push_back(std::move(read));
        }
    }

    // Completions are handed out first in, first out. Both reap variants get EAGAIN when nothing
    // is complete, so neither one ever blocks inside the handler.
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        if (completed_.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return;
        }
        Urb done = std::move(completed_.front());
        completed_.pop_front();
        auto* urb = reinterpret_cast<usbdevfs_urb*>(done.urb->data);
        urb->status = done.status;
        urb->actual_length = done.actualLength;
        // The client's argument is a pointer to a pointer. The client's own address of the
        // completed urb is written into it, so libusb finds the urb it submitted.
        DataRef pointer = resolve(arg, 0, sizeof(void*));
        umockdev_ioctl_data_set_ptr(pointer.get(), 0, done.urb.get());
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // The argument holds the client's address of the urb. Only parked reads can be discarded; they
    // complete with -ENOENT, so a later reap reports them as cancelled. A urb that is not parked
    // gets EINVAL.
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        gulong address = 0;
        std::memcpy(&address, arg->data, sizeof address);
        for (auto it = waitingReads_.begin(); it != waitingReads_.end(); ++it) {
            if (it->urb->client_addr == address) {
                Urb cancelled = std::move(*it);
                waitingReads_.erase(it);
                cancelled.status = -ENOENT;
                completed_.push_back(std::move(cancelled));
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    UMockdevTestbed* testbed_;
    UMockdevIoctlBase* handler_;
    bool attached_ = false;

    mutable std::mutex mutex_; // the ioctl handler runs on umockdev's own thread
    std::deque<StatusAnswer> answers_;
    std::deque<std::vector<std::uint8_t>> responses_;
    std::size_t responseOffset_ = 0; // bytes of the front response already sent
    bool refuseClaims_ = false;
    std::vector<SetupPacket> setups_;
    std::vector<std::uint8_t> bulkOut_;
    std::vector<int> claimed_;
    std::vector<int> released_;
    std::deque<Urb> waitingReads_;
    std::deque<Urb> completed_;
};

// Builds a zero-filled block of kResponseSize bytes with the text starting after the header. The
// header bytes stay zero.
std::vector<std::uint8_t> textResponse(const std::string& text)
{
    std::vector<std::uint8_t> block(kResponseSize, 0);
    std::copy(text.begin(), text.end(), block.begin() + kResponseHeaderSize);
    return block;
}

class LibusbEmulated : public ::testing::Test {
protected:
    // In the parent process every fixture test skips before any testbed exists. The emulation is
    // built only in the child.
    void SetUp() override
    {
        if (!emulationPreloaded())
            GTEST_SKIP() << "runs in the child process that LibusbBusUnderEmulation starts";
        emulated.emplace();
        ASSERT_TRUE(handset().attached());
        link.setDebugSink([](std::string_view) {});
    }

    EmulatedHandset& handset() { return *emulated; }

    std::optional<EmulatedHandset> emulated; // outlives the link, which closes its handles first
    std::shared_ptr<LibusbBus> bus = std::make_shared<LibusbBus>();
    TargetLink link{bus};
};

TEST_F(LibusbEmulated, ListsTheHandsetByItsPlace)
{
    // The place in the name comes from the record: bus 1, port 4 of the devpath.
    EXPECT_EQ(bus->listInterfaces(), std::vector<std::string>{"libusb:usb#vid_114f&pid_2810#bus-1-port-4"});
}

TEST_F(LibusbEmulated, CarriesCommandsAndResponses)
{
    ASSERT_TRUE(link.openLink());
    // Only interface 1 is claimed. Interface 0 has no endpoints and is passed over.
    EXPECT_EQ(handset().claimedInterfaces(), std::vector<int>{kHandsetInterface});

    // One sendCommand makes two device-to-host control requests, as the expected setups show, so
    // two answers are queued.
    handset().answerStatus({StatusAnswer::Byte, STATUS_OK});
    handset().answerStatus({StatusAnswer::Byte, STATUS_OK});
    ASSERT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_OK);

    const auto frame = TargetLink::commandFrame(CMD_FLASH_INFO, 0, 0, 0, 0);
    EXPECT_EQ(handset().bulkOut(), std::vector<std::uint8_t>(frame.begin(), frame.end()));
    const std::vector<std::uint8_t> announce = {0x17, 0x03, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00};
    const std::vector<std::uint8_t> done = {0x17, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    // Each 10-byte host-to-device request is followed by a one-byte device-to-host request. All of
    // them carry the handset interface in their index.
    const std::vector<SetupPacket> expected = {
        {0x41, 0x01, 0, kHandsetInterface, 10, announce},
        {0xC1, 0x02, 0, kHandsetInterface, 1, {}},
        {0x41, 0x01, 0, kHandsetInterface, 10, done},
        {0xC1, 0x02, 0, kHandsetInterface, 1, {}},
    };
    EXPECT_EQ(handset().setups(), expected);

    handset().queueResponse(textResponse("FLASH_MAX_SECTOR_SIZE:0x20000"));
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.payloadText(), "FLASH_MAX_SECTOR_SIZE:0x20000");

    handset().queueResponse(std::vector<std::uint8_t>(100, 0x41)); // a short packet ends the read early
    EXPECT_FALSE(link.readResponse());

    link.closeLink();
    EXPECT_EQ(handset().releasedInterfaces(), std::vector<int>{kHandsetInterface});
}

TEST_F(LibusbEmulated, TheStatusStageDecidesTheControlResult)
{
    struct Case {
        const char* name;
        StatusAnswer answer;
        ControlResult result;
    };
    const std::vector<Case> cases = {
        {"status byte", {StatusAnswer::Byte, 13}, {true, 13}},
        {"no byte reads as not ready", {StatusAnswer::NoByte, 0}, {true, STATUS_NOT_READY}},
        {"stalled answer fails the call", {StatusAnswer::Stall, 0}, {false, STATUS_NOT_READY}},
    };
    // The cases share one open link. Each controlRequest makes exactly one device-to-host request,
    // so it consumes exactly one queued answer.
    ASSERT_TRUE(link.openLink());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handset().answerStatus(c.answer);
        const ControlResult result = link.controlRequest(CONTROL_KIND_DONE, 0);
        EXPECT_EQ(result.ok, c.result.ok);
        EXPECT_EQ(result.status, c.result.status);
    }
}

TEST_F(LibusbEmulated, CloseFromAnotherThreadCancelsAWaitingRead)
{
    ASSERT_TRUE(link.openLink());
    auto worker = std::async(std::launch::async, [this] { return link.readResponse(); });
    // Waits up to about a second (500 × 2 ms) for the worker's read to be parked in the emulation.
    for (int i = 0; i < 500 && handset().waitingReads() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(handset().waitingReads(), 0u); // libusb may split the read into several requests

    const auto closedAt = std::chrono::steady_clock::now();
    // Closing from this thread must discard the parked reads. The emulation returns them as
    // -ENOENT, which ends the worker's read.
    link.closeLink();
    const bool ended = worker.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(1));
    if (!ended) {
        // The future from std::async blocks in its destructor until the worker ends. Serving a
        // response lets the test fail instead of hanging.
        handset().queueResponse(textResponse("unblock")); // let the worker go before failing
        FAIL() << "closeLink did not break the read";
    }
    EXPECT_FALSE(worker.get());
    EXPECT_EQ(handset().waitingReads(), 0u);
    EXPECT_EQ(handset().releasedInterfaces(), std::vector<int>{kHandsetInterface});
}

TEST_F(LibusbEmulated, AnInterfaceHeldElsewhereDoesNotOpen)
{
    handset().refuseClaims();
    EXPECT_FALSE(link.openLink());
    // Opening a pipe path on the bus directly also gives no channel when the claim is refused.
    EXPECT_EQ(bus->open("libusb:usb#vid_114f&pid_2810#bus-1-port-4\\PIPE00"), nullptr);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes must be loaded first in a process, and a preload cannot come before them,
// so sanitized builds skip the child run.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// umockdev's device emulation must be preloaded into the process; run the tests above in a
// child of this program that has it.
TEST(LibusbBusUnderEmulation, RunsTheEmulatedHandsetTests)
{
    // The child has the preload, so it skips this test and does not spawn children of its own.
    if (emulationPreloaded())
        GTEST_SKIP() << "this is the child";
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer runtimes must come first in the process; the preload cannot";

    // LD_PRELOAD and GTEST_ variables are dropped so the parent's preload, filter and sharding
    // settings do not reach the child. The child is then governed by its own --gtest_filter.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("GTEST_"))
            environment.emplace_back(text);
    }
    environment.emplace_back(std::string("LD_PRELOAD=") + kPreload);
    // /proc/self/exe re-executes this same test binary.
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=LibusbEmulated.*"};

    // The char pointers point into the strings, so both vectors must outlive posix_spawn. The list
    // is null-terminated, as argv and envp must be.
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (auto& s : strings)
            list.push_back(s.data());
        list.push_back(nullptr);
        return list;
    };
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    pid_t child = 0;
    // No file actions are given, so the child writes to the parent's output. Its failures appear
    // there, hence the message below.
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits nonzero when any emulated test fails.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's output above";
}

} // namespace
} // namespace quor::test

#endif
