// The handshake transfers as the handset sees them: control requests, write pieces, results.

#include "link/TargetLink.h"
#include "support/ScriptedBus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor::test {
namespace {

using Control = std::pair<std::uint8_t, std::uint16_t>; // kind, count

// Fills a buffer with a fixed byte sequence: i*7, cut to 8 bits, plus i/251, so the sequence
// shifts after every 251 bytes. A piece written at the wrong offset or written twice then differs
// from the expected bytes. For example, i = 3 gives 21, and i = 251 gives 1757 + 1 = 1758, which
// is 222 as a byte.
std::vector<std::uint8_t> pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Keeps only the kind and count of each captured control call, in order, so the case table can
// list them as pairs. The raw blocks are checked in CommandFrameAndControlBlocksOnTheWire.
std::vector<Control> controlsOf(const ScriptedBus& bus)
{
    std::vector<Control> controls;
    for (const ControlCall& call : bus.capturedControls())
        controls.emplace_back(call.kind, call.count);
    return controls;
}

// Concatenates `once` `times` times, and gives an empty list for zero or fewer. repeat({{0, 40},
// {1, 0}}, 5) is ten pairs: announce and done, five times.
std::vector<Control> repeat(std::vector<Control> once, int times)
{
    std::vector<Control> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), once.begin(), once.end());
    return all;
}

// The debug lines a packet transfer writes when it needs `tries` tries: one line per retry,
// numbered from 1 to tries - 1. traces(5) is four lines, and traces(1) is none.
std::vector<std::string> traces(int tries)
{
    std::vector<std::string> lines;
    for (int i = 1; i < tries; ++i)
        lines.push_back("retry to send a packet[" + std::to_string(i) + "]\r\n");
    return lines;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Collects every debug line so that the cases can compare the retry traces; the sink is
        // set before openLink so that nothing is missed.
        link.setDebugSink([this](std::string_view line) { debugLines.emplace_back(line); });
        ASSERT_TRUE(link.openLink());
        // Drops the traffic of openLink, so each test's expectations start with its own transfers.
        bus->clearCaptures();
    }

    // Shared with the link, so the test scripts control answers and failing writes on the same bus
    // the link uses, and reads back what it captured. It is declared before `link`, which is built
    // from it.
    std::shared_ptr<ScriptedBus> bus = std::make_shared<ScriptedBus>();
    TargetLink link{bus};
    std::vector<std::string> debugLines;
};

// Chooses whether a case calls sendPacket or sendImage.
enum class Sender { Packet, Image };

struct TransferCase {
    const char* name;
    Sender sender;
    std::size_t length;
    std::vector<ControlAnswer> answers; // then status 0 for every further request
    // How many of the next bulk writes the bus makes fail.
    int failingWrites;
    // The value sendPacket or sendImage must return: 0 on success, 1 after failed tries or a
    // failed write, otherwise the status the handset answered.
    std::uint8_t result;
    // The expected (kind, count) of every control call, in order.
    std::vector<Control> controls;
    int writtenCopies;        // how many times the bytes went out whole
    std::size_t bytesPerCopy; // what one copy is: the 16-bit count for packets
    // The expected debug lines; only packet retries write them.
    std::vector<std::string> traceLines;
};

// A control call that succeeded and carries `status`, unlike ControlAnswer::failure(), which is a
// failed call.
ControlAnswer answer(std::uint8_t status)
{
    return ControlAnswer{true, status};
}

TEST_F(LinkTest, TransfersFollowTheHandshake)
{
    const ControlAnswer fail = ControlAnswer::failure();
    // Packets get up to 5 tries and images up to 3, where a try fails on status 0xFF, on status 2
    // after the transfer, or on a failed control call. Images longer than 0x8000 first announce
    // chunks of kind 2. For 70000 bytes these are 32768, 32768 and 4464, and the kind 0
    // announcement then carries 4464 = 70000 - 65536, the low 16 bits. For a 65636-byte packet,
    // only the 100 bytes those 16 bits count are written.
    const std::vector<TransferCase> cases = {
        {"packet: not ready four times, then sent",
         Sender::Packet,
         32,
         {answer(0xFF), answer(0xFF), answer(0xFF), answer(0xFF), answer(0), answer(0)},
         0,
         0,
         {{0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {1, 0}},
         1,
         32,
         traces(5)},
        {"packet: resend after every transfer gives up after 5 tries",
         Sender::Packet,
         40,
         {answer(0), answer(2), answer(0), answer(2), answer(0), answer(2), answer(0), answer(2), answer(0), answer(2)},
         0,
         1,
         repeat({{0, 40}, {1, 0}}, 5),
         5,
         40,
         traces(5)},
        {"packet: a failed control call is a failed try",
         Sender::Packet,
         32,
         {fail, answer(0), fail, answer(0), answer(0)},
         0,
         0,
         {{0, 32}, {0, 32}, {1, 0}, {0, 32}, {1, 0}},
         2,
         32,
         traces(3)},
        {"packet: every announcement fails",
         Sender::Packet,
         32,
         {fail, fail, fail, fail, fail},
         0,
         1,
         repeat({{0, 32}}, 5),
         0,
         32,
         traces(5)},
        {"packet: command result on the announcement, nothing written",
         Sender::Packet,
         32,
         {answer(5)},
         0,
         5,
         {{0, 32}},
         0,
         32,
         {}},
        {"packet: command result after the transfer",
         Sender::Packet,
         32,
         {answer(0), answer(13)},
         0,
         13,
         {{0, 32}, {1, 0}},
         1,
         32,
         {}},
        {"packet: a failed write ends at once", Sender::Packet, 3000, {}, 1, 1, {{0, 3000}}, 0, 3000, {}},
        {"packet: only the low 16 bits of the length count",
         Sender::Packet,
         65536 + 100,
         {},
         0,
         0,
         {{0, 100}, {1, 0}},
         1,
         100,
         {}},
        {"image: resend after every transfer gives up after 3 tries",
         Sender::Image,
         100,
         {answer(0), answer(2), answer(0), answer(2), answer(0), answer(2)},
         0,
         1,
         repeat({{0, 100}, {1, 0}}, 3),
         3,
         100,
         {}},
        {"image: 70000 bytes announced in chunks",
         Sender::Image,
         70000,
         {},
         0,
         0,
         {{2, 32768}, {2, 32768}, {2, 4464}, {0, 4464}, {1, 0}},
         1,
         70000,
         {}},
        {"image: exactly one chunk is not announced",
         Sender::Image,
         0x8000,
         {},
         0,
         0,
         {{0, 0x8000}, {1, 0}},
         1,
         0x8000,
         {}},
        {"image: one byte over a chunk",
         Sender::Image,
         0x8001,
         {},
         0,
         0,
         {{2, 32768}, {2, 1}, {0, 0x8001}, {1, 0}},
         1,
         0x8001,
         {}},
        {"image: a refused chunk stops the announcements only",
         Sender::Image,
         70000,
         {answer(0), answer(7)},
         0,
         0,
         {{2, 32768}, {2, 32768}, {0, 4464}, {1, 0}},
         1,
         70000,
         {}},
        {"image: a failed chunk announcement reads as not ready",
         Sender::Image,
         70000,
         {fail},
         0,
         0,
         {{2, 32768}, {0, 4464}, {1, 0}},
         1,
         70000,
         {}},
        {"image: not ready is returned, not retried",
         Sender::Image,
         100,
         {answer(0xFF)},
         0,
         0xFF,
         {{0, 100}},
         0,
         100,
         {}},
        {"image: a failed announcement is a failed try",
         Sender::Image,
         100,
         {fail, fail, fail},
         0,
         1,
         repeat({{0, 100}}, 3),
         0,
         100,
         {}},
        {"image: a failed write ends at once", Sender::Image, 5000, {}, 1, 1, {{0, 5000}}, 0, 5000, {}},
    };

    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The link and bus are reused from case to case, so the captures and trace lines of the
        // last case are cleared before each one.
        bus->clearCaptures();
        debugLines.clear();
        // Answers are used in order, one per control call; once they run out, every call gets
        // status 0.
        for (const ControlAnswer& a : c.answers)
            bus->queueControlAnswer(a);
        bus->failNextBulkWrites(c.failingWrites);

        const auto bytes = pattern(c.length);
        const std::uint8_t result = c.sender == Sender::Packet ? link.sendPacket(bytes) : link.sendImage(bytes);

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(controlsOf(*bus), c.controls);
        // Builds the expected stream as `writtenCopies` copies of the first `bytesPerCopy` bytes.
        // Each try that reaches the transfer sends the whole buffer again, and a packet sends only
        // its 16-bit count.
        std::vector<std::uint8_t> expectedBytes;
        for (int i = 0; i < c.writtenCopies; ++i)
            expectedBytes.insert(expectedBytes.end(), bytes.begin(), bytes.begin() + c.bytesPerCopy);
        EXPECT_EQ(bus->writtenBytes(), expectedBytes);
        EXPECT_EQ(debugLines, c.traceLines);
        // Each copy must be a single bulk write, not split into chunks.
        EXPECT_EQ(bus->capturedBulkWrites().size(), static_cast<std::size_t>(c.writtenCopies)) << "one write per copy";
    }
}

// A whole data packet, and the downloader with its chunks, each leave as one bulk transfer.
TEST_F(LinkTest, EachTransferIsOneBulkWrite)
{
    // The largest packet, a frame plus the full payload, and a 70000-byte image each leave as one
    // bulk write, even though the image announces three chunks first.
    const auto packet = pattern(kFrameSize + kMaxPayload);
    ASSERT_EQ(link.sendPacket(packet), 0);
    const auto image = pattern(70000);
    ASSERT_EQ(link.sendImage(image), 0);
    EXPECT_EQ(bus->capturedBulkWrites(), (std::vector<std::vector<std::uint8_t>>{packet, image}));
}

TEST_F(LinkTest, ShortWritesResumeWhereTheLastOneEnded)
{
    // The bus then takes at most 1000 bytes per write, so 2500 bytes need three writes: 1000, 1000
    // and 500. The written stream matches only if each write starts where the one before it ended.
    bus->limitBulkWriteSize(1000);
    const auto bytes = pattern(2500);
    ASSERT_EQ(link.sendImage(bytes), 0);
    EXPECT_EQ(bus->writtenBytes(), bytes);
    const auto pieces = bus->capturedBulkWrites();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2].size(), 500u);
}

TEST_F(LinkTest, CommandFrameAndControlBlocksOnTheWire)
{
    // The frame is 32 bytes of little-endian fields. The code goes at offset 8, the byte argument
    // at 9, and the three word arguments at 12, 16 and 20, between the start and end markers.
    ASSERT_EQ(link.sendCommand(CMD_AREA_INFO, 0x11223344, 0x07, 0x55667788, 0x99AABBCC), 0);

    const std::vector<std::uint8_t> frame = {
        0x78, 0x56, 0x34, 0x12, // start marker
        0x00, 0x00, 0x00, 0x00, //
        0x0B, 0x07, 0x00, 0x00, // code, byte argument
        0x44, 0x33, 0x22, 0x11, // word 12
        0x88, 0x77, 0x66, 0x55, // word 16
        0xCC, 0xBB, 0xAA, 0x99, // word 20
        0x00, 0x00, 0x00, 0x00, //
        0x21, 0x43, 0x65, 0x87, // end marker
    };
    EXPECT_EQ(bus->writtenBytes(), frame);

    const auto controls = bus->capturedControls();
    ASSERT_EQ(controls.size(), 2u);
    using Block = std::array<std::uint8_t, kControlRequestSize>;
    // The first control block announces the frame: kind 0 at byte 2 and count 0x0020 (32, the
    // frame size) at bytes 6 and 7. The second is kind 1 with count 0.
    EXPECT_EQ(controls[0].raw, (Block{0x17, 0x03, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00}));
    EXPECT_EQ(controls[1].raw, (Block{0x17, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));

    bus->clearCaptures();
    ASSERT_EQ(link.sendImage(pattern(0x1234)), 0);
    // An image of 0x1234 bytes puts its count little-endian into bytes 6 and 7, as 0x34 then 0x12.
    EXPECT_EQ(bus->capturedControls()[0].raw, (Block{0x17, 0x03, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0x01, 0x00}));
}

TEST_F(LinkTest, DataHeaderLayout)
{
    // The 0xEE filler shows which bytes the header writes: the first 32 are all set, zeros
    // included, and the 4 after them are left as they were.
    std::vector<std::uint8_t> packet(32 + 4, 0xEE);
    TargetLink::writeDataHeader(packet, 0x01020304, CMD_NAND_DATA);
    const std::vector<std::uint8_t> expected = {
        0x78, 0x56, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, // start marker, payload length
        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // code 16
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
        0x00, 0x00, 0x00, 0x00, 0x21, 0x43, 0x65, 0x87, // end marker
        0xEE, 0xEE, 0xEE, 0xEE,                         // payload untouched
    };
    EXPECT_EQ(packet, expected);
}

TEST_F(LinkTest, ReadResponseNeedsTheWholeBlock)
{
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> block; // nullopt: the read fails
        bool ok;
        std::string text; // what is left in the buffer
    };
    // The text block with its last byte removed: one byte short of a whole block, though the
    // payload text itself still arrives.
    std::vector<std::uint8_t> short_ = ScriptedBus::textResponse("short");
    short_.pop_back();
    const std::vector<Case> cases = {
        {"full block", ScriptedBus::textResponse("FLASH_ROM_SIZE:0x1000000"), true, "FLASH_ROM_SIZE:0x1000000"},
        {"one byte short", short_, false, "short"},
        {"empty read", std::vector<std::uint8_t>{}, false, ""},
        {"failed read", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale response is read successfully first, so each case shows that the next read
        // clears the buffer rather than keeping old text.
        bus->queueBulkReadResponse(ScriptedBus::textResponse("stale"));
        ASSERT_TRUE(link.readResponse());
        if (c.block)
            bus->queueBulkReadResponse(*c.block);
        else
            bus->queueBulkReadFailure();
        // Only a whole block counts as success. A short block still leaves the bytes it carried,
        // as "one byte short" shows, while an empty or failed read leaves nothing.
        EXPECT_EQ(link.readResponse(), c.ok);
        // Each read starts from a cleared buffer: nothing of the previous response survives.
        EXPECT_EQ(link.payloadText(), c.text);
    }
}

TEST_F(LinkTest, PayloadNeverReachesBeyondThePayloadArea)
{
    struct Case {
        std::uint32_t lengthWord;
        std::size_t bounded;
    };
    const std::vector<std::uint8_t> full(kMaxPayload, 'x'); // no zero byte anywhere
    // payloadLength reports the length word as received, even 0xFFFFFFFF. boundedPayload never
    // exceeds 32768 bytes, so 32769 and 0xFFFFFFFF both give 32768.
    for (const Case c : {Case{5, 5}, Case{32768, 32768}, Case{32769, 32768}, Case{0xFFFFFFFF, 32768}}) {
        SCOPED_TRACE(c.lengthWord);
        bus->queueBulkReadResponse(ScriptedBus::responseBlock(full, c.lengthWord));
        ASSERT_TRUE(link.readResponse());
        EXPECT_EQ(link.payloadLength(), c.lengthWord);
        EXPECT_EQ(link.boundedPayload().size(), c.bounded);
        // With no zero byte in the payload, the text runs exactly to the end of the payload area
        // and no further.
        EXPECT_EQ(link.payloadText(), std::string(kMaxPayload, 'x'));
    }

    // responseWord reads 32-bit words at the area-info offsets of the response block.
    bus->queueBulkReadResponse(ScriptedBus::areaInfoResponse(0x00400000, 0x00020000));
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.responseWord(kResponseAreaStartOffset), 0x00400000u);
    EXPECT_EQ(link.responseWord(kResponseAreaSizeOffset), 0x00020000u);
}

TEST_F(LinkTest, CommandAndResponseScriptedByTheHandler)
{
    // The handset answers command 1 with a text, queued when it accepts the frame.
    bus->setControlHandler([this](const ControlCall& call) {
        // The handler is called for every control call. The response is queued only on the done
        // call whose last written frame has the code CMD_FLASH_INFO at kFrameCodeOffset, so
        // readResponse succeeds only if the whole frame was written before the done call.
        if (call.kind == CONTROL_KIND_DONE) {
            const auto written = bus->writtenBytes();
            if (written.size() >= kFrameSize &&
                written[written.size() - kFrameSize + kFrameCodeOffset] == CMD_FLASH_INFO)
                bus->queueBulkReadResponse(ScriptedBus::textResponse("FLASH_MAX_SECTOR_SIZE:0x20000"));
        }
        // Every control call, whatever its kind, is answered with success and STATUS_OK.
        return ControlAnswer{true, STATUS_OK};
    });
    ASSERT_EQ(link.sendCommand(CMD_FLASH_INFO), 0);
    ASSERT_TRUE(link.readResponse());
    EXPECT_EQ(link.payloadText(), "FLASH_MAX_SECTOR_SIZE:0x20000");
}

} // namespace
} // namespace quor::test
