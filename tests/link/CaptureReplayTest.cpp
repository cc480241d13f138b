// Recording the link's transfers as a usbmon capture, and playing a capture back as a handset.

#include "link/CaptureBus.h"
#include "link/CaptureFile.h"
#include "link/ReplayBus.h"
#include "link/TargetLink.h"
#include "support/ScriptedBus.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <future>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

TEST(UsbmonEvent, HeaderLayoutByteForByte)
{
    // Multi-byte fields are compared in little-endian order, so the expected bytes match only such
    // machines.
    if constexpr (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the expected bytes are those of a little-endian machine";
    UsbmonEvent event;
    // Each field gets distinct byte values, so a field that is misplaced or byte-swapped shows up
    // in the comparison.
    event.id = 0x1122334455667788;
    event.type = kUsbmonSubmit;
    event.transferType = kUsbmonControl;
    event.endpoint = 0x80;
    event.device = 5;
    event.bus = 0x0203;
    event.setup = std::array<std::uint8_t, 8>{0xC1, 0x02, 0, 0, 0, 0, 1, 0};
    event.seconds = 0x0000000065000001;
    event.microseconds = 0x0001E240;
    // A submission carries -EINPROGRESS as its status, which the summaries below print as -115.
    event.status = -EINPROGRESS;
    event.length = 1;

    const std::vector<std::uint8_t> expected = {
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // id
        'S',  2,    0x80, 5,    0x03, 0x02,             // type, control, endpoint IN 0, device, bus
        0,    '<',                                      // setup present, IN submission without data
        0x01, 0x00, 0x00, 0x65, 0,    0,    0,    0,    // seconds
        0x40, 0xE2, 0x01, 0x00,                         // microseconds
        0x8D, 0xFF, 0xFF, 0xFF,                         // -EINPROGRESS
        1,    0,    0,    0,    0,    0,    0,    0,    // length, no data
        0xC1, 0x02, 0,    0,    0,    0,    1,    0,    // setup packet
        0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0, // interval, start frame, flags, descriptors
    };
    EXPECT_EQ(encodeUsbmonEvent(event), expected);
    // Decoding the expected bytes gives back an equal event, setup included.
    EXPECT_EQ(decodeUsbmonEvent(expected), event);

    UsbmonEvent completion;
    // A completion on endpoint 0x81 with three data bytes and no setup.
    completion.type = kUsbmonComplete;
    completion.endpoint = 0x81;
    completion.length = 3;
    completion.data = {7, 8, 9};
    const std::vector<std::uint8_t> packet = encodeUsbmonEvent(completion);
    // The data follows the fixed header: kUsbmonHeaderSize + 3 bytes.
    ASSERT_EQ(packet.size(), kUsbmonHeaderSize + 3);
    // Byte 14 holds '-' here, where the submission above had 0 to mark a present setup. Byte 36 is
    // the low byte of the 4-byte length.
    EXPECT_EQ(packet[14], '-');
    EXPECT_EQ(packet[15], 0); // data follows
    EXPECT_EQ(packet[36], 3);
    EXPECT_EQ(decodeUsbmonEvent(packet), completion);
    // A capture cut at its snapshot length keeps what it has.
    const auto cut = decodeUsbmonEvent(std::span(packet).first(kUsbmonHeaderSize + 1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->data, std::vector<std::uint8_t>{7});
    // One byte short of the header, nothing decodes.
    EXPECT_FALSE(decodeUsbmonEvent(std::span(packet).first(kUsbmonHeaderSize - 1)));
}

// A link over a scripted handset, recorded into a capture file.
struct RecordedLink {
    // Each RecordedLink owns a fresh temporary directory, so no two tests share a capture file.
    RecordedLink()
    {
        std::string problem;
        // toFile wraps the scripted handset so that each transfer reaches it and is also written
        // to session.pcap. A false result comes with problem filled in.
        auto bus = CaptureBus::toFile(handset, file().string(), problem);
        EXPECT_TRUE(bus) << problem;
        link = std::make_unique<TargetLink>(bus);
        // An empty sink keeps the link's trace lines out of the test output.
        link->setDebugSink([](std::string_view) {});
    }
    std::filesystem::path file() const { return dir.path() / "session.pcap"; }
    std::vector<UsbmonEvent> events() const
    {
        std::vector<UsbmonEvent> events;
        std::string problem;
        // The events are read from the file as written so far; a failed read fails the test and
        // returns an empty list.
        EXPECT_TRUE(readCaptureFile(file().string(), events, problem)) << problem;
        return events;
    }

    // Members are destroyed in reverse order, so dir, declared first, outlives the link and the
    // capture bus it holds.
    TempDir dir;
    std::shared_ptr<ScriptedBus> handset = std::make_shared<ScriptedBus>();
    std::unique_ptr<TargetLink> link;
};

// Type, transfer type, endpoint, status, length and captured bytes of an event.
std::string summary(const UsbmonEvent& event)
{
    char text[64];
    // A summary reads like S ctl 80 -115 1/0 setup 193/2: type, ctl or blk, endpoint in hex,
    // status, length/captured bytes, then the first two setup bytes in decimal.
    std::snprintf(text, sizeof text, "%c %s %02x %d %u/%zu", event.type,
                  event.transferType == kUsbmonControl ? "ctl" : "blk", event.endpoint, event.status, event.length,
                  event.data.size());
    std::string line = text;
    if (event.setup)
        line += " setup " + std::to_string((*event.setup)[0]) + "/" + std::to_string((*event.setup)[1]);
    return line;
}

TEST(CaptureBus, RecordsEachCallAsTheTransfersThatCarryIt)
{
    RecordedLink recorded;
    // The handset's single bulk read answer is queued before the link opens.
    recorded.handset->queueBulkReadResponse(ScriptedBus::textResponse("FLASH_NAME:X"));
    ASSERT_TRUE(recorded.link->openLink());
    ASSERT_EQ(recorded.link->sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(recorded.link->readResponse());

    const std::vector<UsbmonEvent> events = recorded.events();
    std::vector<std::string> lines;
    for (const UsbmonEvent& event : events)
        lines.push_back(summary(event));
    // Each control call shows as two transfers: a 10-byte block out on endpoint 00, then a 1-byte
    // status in on 80. Bulk OUT uses 02 and bulk IN uses 81.
    const std::vector<std::string> expected = {
        "S ctl 00 -115 10/10 setup 65/1",
        "C ctl 00 0 10/0", // the block announcing 32 bytes
        "S ctl 80 -115 1/0 setup 193/2",
        "C ctl 80 0 1/1", // its status byte
        "S blk 02 -115 32/32",
        "C blk 02 0 32/0", // the command frame
        "S ctl 00 -115 10/10 setup 65/1",
        "C ctl 00 0 10/0", // "done"
        "S ctl 80 -115 1/0 setup 193/2",
        "C ctl 80 0 1/1", // the command's status
        "S blk 81 -115 32800/0",
        "C blk 81 0 32800/32800", // the response
    };
    EXPECT_EQ(lines, expected);
    for (std::size_t i = 0; i + 1 < events.size(); i += 2)
        EXPECT_EQ(events[i].id, events[i + 1].id) << "a submission and its completion share the URB id";
    EXPECT_NE(events[0].id, events[2].id);
    // The time varies from run to run, so only a positive seconds field is checked.
    EXPECT_EQ(events[1].seconds > 0, true);

    const auto block = TargetLink::commandFrame(CMD_FLASH_INFO, 0, 0, 0, 0);
    // The bulk write carries the 32-byte command frame, and byte 6 of the announcement block holds
    // that 32.
    EXPECT_EQ(events[4].data, std::vector<std::uint8_t>(block.begin(), block.end()));
    EXPECT_EQ(events[0].data, (std::vector<std::uint8_t>{0x17, 0x03, 0, 0, 0, 0, 32, 0, 1, 0}));
    // The read's completion carries the handset's whole queued response.
    EXPECT_EQ(events[11].data, ScriptedBus::textResponse("FLASH_NAME:X"));
}

TEST(CaptureBus, FailedAndCancelledTransfersCompleteWithTheirStatus)
{
    RecordedLink recorded;
    ASSERT_TRUE(recorded.link->openLink());
    // Each failure is armed just before the call it should hit.
    recorded.handset->failNextBulkWrites(1);
    EXPECT_EQ(recorded.link->sendCommand(CMD_FLASH_INFO), STATUS_LINK_FAILED);
    recorded.handset->failNextControls(1);
    EXPECT_FALSE(recorded.link->controlRequest(CONTROL_KIND_DONE, 0).ok);
    recorded.handset->stallReads(true);
    // The read stalls inside the handset on another thread; closing the link cuts it short, so it
    // returns false.
    auto read = std::async(std::launch::async, [&] { return recorded.link->readResponse(); });
    ASSERT_TRUE(recorded.handset->waitForStalledCall(5s));
    recorded.link->closeLink();
    EXPECT_FALSE(read.get());

    std::vector<std::string> completions;
    for (const UsbmonEvent& event : recorded.events())
        if (event.type == kUsbmonComplete)
            completions.push_back(summary(event));
    const std::vector<std::string> expected = {
        "C ctl 00 0 10/0",  "C ctl 80 0 1/1", // the announcement went through
        "C blk 02 -32 0/0",                   // the write failed: -EPIPE
        "C ctl 00 -32 0/0",                   // a failed control call shows its first transfer only
        "C blk 81 -2 0/0",                    // the read cut short by closing the link: -ENOENT
    };
    EXPECT_EQ(completions, expected);
}

TEST(ReplayBus, PlaysACaptureBackThroughTheLink)
{
    RecordedLink recorded;
    // The announcement is answered not ready and then ok, and the third status closes the command.
    recorded.handset->queueControlStatuses({STATUS_NOT_READY, STATUS_OK, STATUS_OK}); // one retry
    recorded.handset->queueBulkReadResponse(ScriptedBus::textResponse("FLASH_NAME:X"));
    ASSERT_TRUE(recorded.link->openLink());
    ASSERT_EQ(recorded.link->sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(recorded.link->readResponse());
    // The second command closes with STATUS_FMS_FAILED, which the replay must hand back too.
    recorded.handset->queueControlStatuses({STATUS_OK, STATUS_FMS_FAILED});
    ASSERT_EQ(recorded.link->sendCommand(CMD_FMS_INIT, 0, 1), STATUS_FMS_FAILED);
    recorded.link->closeLink();

    std::string problem;
    auto replay = ReplayBus::fromFile(recorded.file().string(), problem);
    ASSERT_TRUE(replay) << problem;
    // Traced: the first command is two announcements, the write and the closing control; its read
    // follows; the second command is an announcement, the write and the closing control: 4 + 1 + 3
    // = 8.
    EXPECT_EQ(replay->totalCalls(), 8u); // a retried announcement, a command and its response, a command
    TargetLink link(replay);
    // A new link over the replay must get the same answers from the recording alone.
    link.setDebugSink([](std::string_view) {});
    ASSERT_TRUE(link.openLink());
    EXPECT_EQ(link.sendCommand(CMD_FLASH_INFO), STATUS_OK);
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.payloadText(), "FLASH_NAME:X");
    EXPECT_EQ(link.sendCommand(CMD_FMS_INIT, 0, 1), STATUS_FMS_FAILED);
    // Every recorded call was used, and none differed.
    EXPECT_EQ(replay->remainingCalls(), 0u);
    EXPECT_FALSE(replay->difference());
}

// The 10-byte block has the kind at byte 2 and the count at bytes 6 and 7, low byte first, so
// count 32 prints as 20 00. status is the answer byte the handset recorded.
RecordedCall controlCall(std::uint8_t kind, std::uint16_t count, std::uint8_t status)
{
    RecordedCall call;
    call.bytes = {0x17, 0x03, kind, 0, 0, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                  1,    0};
    call.status = status;
    return call;
}

// A bulk OUT call recorded as fully written: length and done both equal the byte count.
RecordedCall writeCall(std::vector<std::uint8_t> bytes)
{
    RecordedCall call;
    call.kind = RecordedCall::Kind::Write;
    call.length = call.done = bytes.size();
    call.bytes = std::move(bytes);
    return call;
}

// Gives n bytes counting up from 'from' and wrapping past 255, so counting(8, 100) is 100 to 107.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}

struct ReplayedPipes {
    // Opens the replay bus's three channels directly, so tests can use them without a link: the
    // interface itself for control calls, PIPE00 for reads and PIPE01 for writes.
    explicit ReplayedPipes(std::vector<RecordedCall> calls) : bus(std::make_shared<ReplayBus>(std::move(calls))) {}
    bool write(std::span<const std::uint8_t> bytes)
    {
        // True only when the whole span was taken.
        std::size_t written = 0;
        return out->write(bytes, written) && written == bytes.size();
    }
    std::shared_ptr<ReplayBus> bus;
    std::string interface {
        kReplayInterfacePath
    };
    // These channels rely on bus and interface being declared, and so initialized, before them.
    std::shared_ptr<UsbChannel> control = bus->open(interface);
    std::shared_ptr<UsbChannel> in = bus->open(interface + "\\PIPE00");
    std::shared_ptr<UsbChannel> out = bus->open(interface + "\\PIPE01");
};

// The handset sees one stream of bytes on its OUT endpoint, however the host splits it.
TEST(ReplayBus, WritesMatchAsOneStreamHoweverTheyAreSplit)
{
    const std::vector<std::uint8_t> stream = counting(64);
    ReplayedPipes recordedWhole({writeCall(stream), writeCall(counting(8, 100))});
    // Recorded as one 64-byte write and sent as 20 + 44 bytes. Matching goes by the stream, so
    // both parts pass and the next write meets the second recorded call.
    EXPECT_TRUE(recordedWhole.write(std::span(stream).first(20)));
    EXPECT_TRUE(recordedWhole.write(std::span(stream).subspan(20)));
    EXPECT_TRUE(recordedWhole.write(counting(8, 100)));
    EXPECT_EQ(recordedWhole.bus->remainingCalls(), 0u);

    std::vector<std::uint8_t> both = stream;
    both.insert(both.end(), {100, 101, 102, 103, 104, 105, 106, 107});
    // The reverse case: recorded as 32 + 32 + 8 bytes, sent as one 72-byte span.
    ReplayedPipes writtenWhole({writeCall(std::vector(stream.begin(), stream.begin() + 32)),
                                writeCall(std::vector(stream.begin() + 32, stream.end())),
                                writeCall(counting(8, 100))});
    EXPECT_TRUE(writtenWhole.write(both));
    EXPECT_FALSE(writtenWhole.bus->difference());
}

TEST(ReplayBus, TheFirstDifferenceIsReportedAndEndsTheHandset)
{
    struct Case {
        const char* name;
        std::function<bool(ReplayedPipes&)> act;
        std::string text;
    };
    // Calls count from 1 and bytes print in hex, so the recorded count 32 shows as 20.
    const std::vector<Case> cases = {
        {"another control block",
         [](ReplayedPipes& p) {
             std::uint8_t status = 0;
             const std::array<std::uint8_t, 10> block = {0x17, 0x03, 1, 0, 0, 0, 0, 0, 1, 0};
             return p.control->control(block, status);
         },
         "call 1: expected control request 17 03 00 00 00 00 20 00 01 00, got control request 17 03 01 00 00 00 00 "
         "00 01 00"},
        {"a write where the control call is", [](ReplayedPipes& p) { return p.write(counting(4)); },
         "call 1: expected control request 17 03 00 00 00 00 20 00 01 00, got bulk OUT of 4 bytes: 00 01 02 03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case records an announcement of 32 bytes, followed by the 32-byte write.
        ReplayedPipes pipes({controlCall(CONTROL_KIND_SEND, 32, 0), writeCall(counting(32))});
        // The differing call fails and its difference is kept; from then on the handset lists no
        // interface.
        EXPECT_FALSE(c.act(pipes));
        ASSERT_TRUE(pipes.bus->difference());
        EXPECT_EQ(pipes.bus->difference()->text(), c.text);
        EXPECT_TRUE(pipes.bus->listInterfaces().empty());
        std::uint8_t status = 0;
        const std::array<std::uint8_t, 10> recorded = {0x17, 0x03, 0, 0, 0, 0, 32, 0, 1, 0};
        EXPECT_FALSE(pipes.control->control(recorded, status)) << "the handset is gone";
    }

    ReplayedPipes oneByteOff({writeCall(counting(32))});
    std::vector<std::uint8_t> sent = counting(32);
    sent[9] = 0xEE;
    // The first 8 bytes match. The second write starts at stream byte 8, so its ee sits at its own
    // second byte, while the message names byte 9 of the recorded call. Each side prints at most
    // 16 bytes before the dots.
    EXPECT_TRUE(oneByteOff.write(std::span(sent).first(8)));
    EXPECT_FALSE(oneByteOff.write(std::span(sent).subspan(8)));
    EXPECT_EQ(oneByteOff.bus->difference()->text(),
              "call 1: expected bulk OUT of 32 bytes: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ... with 09 at "
              "byte 9, got bulk OUT of 24 bytes: 08 ee 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 ... with ee there");

    ReplayedPipes ranOut({writeCall(counting(4))});
    EXPECT_TRUE(ranOut.write(counting(4)));
    std::vector<std::uint8_t> buffer(32800);
    std::size_t got = 0;
    // After the single recorded call, a read has nothing to match: call 2 expects the end of the
    // recording.
    EXPECT_FALSE(ranOut.in->read(buffer, got));
    EXPECT_EQ(ranOut.bus->difference()->text(),
              "call 2: expected the end of the recording, got bulk IN of up to 32800 bytes");
}

// A recording that ends with a transfer submitted and never completed is a handset that
// stopped answering: the call waits, until the link is closed.
TEST(ReplayBus, ACallNeverAnsweredInTheRecordingWaitsUntilClosed)
{
    RecordedCall read;
    read.kind = RecordedCall::Kind::Read;
    read.length = 32800;
    // A read recorded as submitted but never answered.
    read.answered = false;
    ReplayedPipes pipes({read});
    auto reading = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> buffer(32800);
        std::size_t got = 0;
        return pipes.in->read(buffer, got);
    });
    // For 300 ms the read stays blocked, because the recorded handset never answered it.
    EXPECT_EQ(reading.wait_for(300ms), std::future_status::timeout);
    // Closing the IN channel ends the wait with a failed read, and this does not count as a
    // difference.
    pipes.in->close();
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(reading.get());
    EXPECT_FALSE(pipes.bus->difference());
}

} // namespace
} // namespace quor::test
