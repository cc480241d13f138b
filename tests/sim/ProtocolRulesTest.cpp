// The protocol rules the simulated handset holds the tool to: each row breaks one on purpose,
// with raw steps on the simulator's bus, and the handset must refuse the step as a handset
// refuses and record the violation where session.json shows it.

#include "HandsetDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace quor::test {
namespace {

using R = ProtocolRule;
using Step = std::function<std::optional<std::uint8_t>(HandsetDriver&)>;

// The status a handset's refusal returns for a control block or command frame. The table below
// uses it for most rows.
constexpr std::optional<std::uint8_t> kRefused = HandsetModel::kFailed;
// A flash data packet is refused with this status instead of kRefused. The whole-packet test below
// expects the same value when a flash packet is rejected.
constexpr std::optional<std::uint8_t> kDataRefused = STATUS_FLASH_DATA_FAILED_A; // the failed flash write
// The faulty step gives back no status at all, because the driver call itself reported failure.
// wrote() turns that failure into this value.
constexpr std::optional<std::uint8_t> kCallFails = std::nullopt;

// One row of the rule table. The first test runs act on a fresh handset and compares its result
// with refusal. It then checks that the first violation the handset recorded is rule, and traces
// with the rule's name and what.
struct RuleCase {
    ProtocolRule rule;
    const char* what;
    std::optional<std::uint8_t> refusal; // what the faulty step gets
    Step act;                            // the steps up to and including the faulty one
};

// The faulty step of a write: nothing when the call failed.
std::optional<std::uint8_t> wrote(bool ok)
{
    // Maps a driver call that reports only success or failure onto the table's optional status. A
    // failed call becomes kCallFails, so rows such as "write with nothing announced" compare like
    // the others.
    return ok ? std::optional<std::uint8_t>(STATUS_OK) : std::nullopt;
}

// Sends a 2000-byte pattern as the bootstrap and waits out the pause after it. The handset is then
// waiting for the downloader, the stage several chunk and boot-order rows need without a full
// boot.
void bootstrap(HandsetDriver& d)
{
    d.transfer(bytePattern(2000, 1));
    d.waitBootstrapPause();
}

// Builds a well-formed send block announcing 10 bytes, then overwrites one byte. Only that byte
// can break ControlBlock. For example, blockWith(8, 2) leaves bytes 0 to 7 as built and puts 2 at
// offset 8, the byte the table calls the trailer.
std::array<std::uint8_t, 10> blockWith(std::size_t offset, std::uint8_t value)
{
    auto block = HandsetDriver::block(CONTROL_KIND_SEND, 10);
    block[offset] = value;
    return block;
}

// A frame of the code with one byte changed after it was built.
Step frameWith(std::uint8_t code, std::size_t offset, std::uint8_t value)
{
    // Captures its arguments by value, so the step stays valid in the static table. It boots
    // first, so the frame reaches a handset that takes commands.
    return [=](HandsetDriver& d) {
        d.boot();
        // Command 18 is built with byte argument 1, since the "command 18 with byte 9 = 0" row
        // shows that a 0 there is itself a breach. Every other code gets 0, so the frame is valid
        // until the one byte is changed.
        auto frame = TargetLink::commandFrame(code, 0, code == CMD_FMS_INIT ? 1 : 0, 0, 0);
        frame[offset] = value;
        return d.transfer(frame);
    };
}

// Wraps a step so it runs on a handset that has finished the boot. The step is copied into the
// lambda, so a temporary lambda passed in stays alive inside the table.
Step afterBoot(Step step)
{
    return [step](HandsetDriver& d) {
        d.boot();
        return step(d);
    };
}

// A parameter payload the table treats as valid: 9 bytes. The ParameterPacket row breaks only its
// checksum by flipping the low bit of the last byte, and the FrameLength row builds its packet
// from it.
std::vector<std::uint8_t> goodParameter()
{
    return {0x0E, 0x07, 0x24, 0x20, 0x01, 0x00, 0x00, 0x07, 0x0B};
}

// What the tool writes from address 0 for an image of `length` bytes: the image, its checksum
// word at 4 * floor(length / 4) (the XOR of the whole words before it), 0xFF filler.
std::vector<std::uint8_t> binaryTransfer(std::uint32_t length)
{
    // The image bytes themselves, seeded with 6 so they differ from the patterns the other steps
    // send.
    std::vector<std::uint8_t> bytes = bytePattern(length, 6);
    // The checksum covers only whole words. For length 100, wordsEnd is 100 and all 25 words are
    // XORed. For length 0x7FFE, wordsEnd is 0x7FFC, and the vector grows to 0x8002 bytes, so the
    // filler runs past 0x8000 into the next sector.
    const std::size_t wordsEnd = length / 4 * 4;
    std::uint32_t checksum = 0;
    for (std::size_t at = 0; at < wordsEnd; at += 4)
        checksum ^= readLe32(bytes, at);
    // The vector grows by 4 bytes of 0xFF before the checksum word is written at wordsEnd. This
    // gives room for the word, and anything after it stays 0xFF filler.
    bytes.resize(std::size_t{length} + 4, 0xFF);
    writeLe32(bytes, wordsEnd, checksum);
    return bytes;
}

// Writes the transfer sector by sector from address 0, as the tool writes a binary.
void writeBinary(HandsetDriver& d, std::span<const std::uint8_t> transfer)
{
    // Each sector is read back before it is written, which the ReadBackFirst rows show the handset
    // requires. The read-back also supplies the sector's size.
    std::uint32_t address = 0;
    while (address < transfer.size()) {
        const auto sector = d.readBack(address);
        // ASSERT_ inside this void helper ends only the helper on failure. The calling test keeps
        // running, and its own later checks then report the trouble.
        ASSERT_TRUE(sector);
        // The last piece is cut to the bytes that remain. A 0x9000-byte image over 0x8000-byte
        // sectors writes 0x8000 bytes at 0, then 0x1004 bytes (image plus checksum) at 0x8000.
        ASSERT_EQ(
            d.writeSector(address, transfer.subspan(address, std::min(sector->size(), transfer.size() - address))),
            STATUS_OK);
        // The address advances by the whole sector even when the last piece was shorter, so the
        // loop ends once the transfer is covered.
        address += static_cast<std::uint32_t>(sector->size());
    }
}

// Writes a binary of length bytes, sends 13, then sends 12 carrying told as its length word, so 12
// is the faulty step whenever told is wrong. For example, (100, 104) tells the length plus the
// checksum word.
Step finalizedWithLength(std::uint32_t length, std::uint32_t told)
{
    return afterBoot([=](HandsetDriver& d) {
        writeBinary(d, binaryTransfer(length));
        d.command(CMD_FINALIZE_FIRST);
        return d.command(CMD_IMAGE_LENGTH, 0, 0, told);
    });
}

// The table is built once, on first call. Each row's act runs on its own fresh handset in the
// tests, so rows never share state. Each act must break its rule before any other, because only
// the first violation is compared.
const std::vector<RuleCase>& ruleCases()
{
    // Captured by copy into the lambdas, so the static table keeps its own copies after this local
    // goes out of scope.
    const std::vector<std::uint8_t> ten(10, 0x5A);
    static const std::vector<RuleCase> cases = {
        {R::ControlBlock, "first fixed byte", kRefused, [](HandsetDriver& d) { return d.control(blockWith(0, 0x18)); }},
        {R::ControlBlock, "byte 3", kRefused, [](HandsetDriver& d) { return d.control(blockWith(3, 1)); }},
        {R::ControlBlock, "byte 5", kRefused, [](HandsetDriver& d) { return d.control(blockWith(5, 1)); }},
        {R::ControlBlock, "trailer", kRefused, [](HandsetDriver& d) { return d.control(blockWith(8, 2)); }},
        {R::ControlBlock, "unknown kind", kRefused, [](HandsetDriver& d) { return d.control(3, 0); }},

        {R::OpenTransfer, "announcement inside a transfer", kRefused,
         [ten](HandsetDriver& d) {
             // Announces 10 bytes and sends only 5. The second announcement then arrives while 5
             // bytes are still owed.
             d.control(CONTROL_KIND_SEND, 10);
             d.write(std::span(ten).first(5));
             return d.control(CONTROL_KIND_SEND, 10);
         }},
        {R::BytesWithoutTransfer, "write with nothing announced", kCallFails,
         [ten](HandsetDriver& d) { return wrote(d.write(ten)); }},
        {R::ShortPacketInside, "bytes after a short write", kRefused,
         [](HandsetDriver& d) { return d.transfer(bytePattern(1000, 1), 500); }},
        {R::TransferLength, "fewer bytes than announced", kRefused,
         [ten](HandsetDriver& d) {
             // Announces 11 bytes and delivers 10. The case expects the done step that closes the
             // transfer to be refused.
             d.control(CONTROL_KIND_SEND, 11);
             d.write(ten);
             return d.control(CONTROL_KIND_DONE, 0);
         }},
        {R::TransferLength, "more bytes than announced", kRefused,
         [ten](HandsetDriver& d) {
             // Announces 9 bytes and writes 10. The row expects its refusal on the closing done
             // step.
             d.control(CONTROL_KIND_SEND, 9);
             d.write(ten);
             return d.control(CONTROL_KIND_DONE, 0);
         }},
        {R::TransferLength, "kind 1 with a count", kRefused,
         [ten](HandsetDriver& d) {
             // The byte count matches, but the done block carries a count of 1 where the
             // well-formed closes in this table use 0.
             d.control(CONTROL_KIND_SEND, 10);
             d.write(ten);
             return d.control(CONTROL_KIND_DONE, 1);
         }},
        {R::DoneWithoutTransfer, "kind 1 alone", kRefused,
         [](HandsetDriver& d) { return d.control(CONTROL_KIND_DONE, 0); }},

        {R::ChunkAnnouncement, "chunk before the bootstrap", kRefused,
         [](HandsetDriver& d) { return d.control(CONTROL_KIND_CHUNK, 100); }},
        {R::ChunkAnnouncement, "empty chunk", kRefused,
         [](HandsetDriver& d) {
             // Bootstraps first, so the zero count is the only fault and not the stage.
             bootstrap(d);
             return d.control(CONTROL_KIND_CHUNK, 0);
         }},
        {R::ChunkAnnouncement, "chunk over 0x8000", kRefused,
         [](HandsetDriver& d) {
             // Bootstraps first; 0x8001 is one byte over the largest chunk the other rows use.
             bootstrap(d);
             return d.control(CONTROL_KIND_CHUNK, 0x8001);
         }},
        {R::ChunkAnnouncement, "chunk after one under 0x8000", kRefused,
         [](HandsetDriver& d) {
             // A first chunk under 0x8000 ends the chunk series, so a second announcement after it
             // is refused.
             bootstrap(d);
             d.control(CONTROL_KIND_CHUNK, 0x4000);
             return d.control(CONTROL_KIND_CHUNK, 0x4000);
         }},
        {R::ChunkAnnouncement, "kind 0 count that is not the chunks' sum", kRefused,
         [](HandsetDriver& d) {
             // The chunks add up to 0x8000 + 100 = 0x8064 bytes, while kind 0 announces only 100.
             bootstrap(d);
             d.control(CONTROL_KIND_CHUNK, 0x8000);
             d.control(CONTROL_KIND_CHUNK, 100);
             return d.control(CONTROL_KIND_SEND, 100);
         }},
        {R::ChunkAnnouncement, "chunk after the boot", kRefused,
         afterBoot([](HandsetDriver& d) { return d.control(CONTROL_KIND_CHUNK, 100); })},

        {R::BootOrder, "command before the bootstrap", kRefused,
         [](HandsetDriver& d) { return d.command(CMD_FLASH_INFO); }},
        {R::BootOrder, "command before the downloader", kRefused,
         [](HandsetDriver& d) {
             // After the bootstrap but before any downloader, a command frame is still out of
             // order.
             bootstrap(d);
             return d.command(CMD_FLASH_INFO);
         }},
        {R::BootOrder, "empty bootstrap", kRefused, [](HandsetDriver& d) { return d.transfer({}); }},
        {R::DownloaderChunks, "over 0x8000 without chunks", kRefused,
         [](HandsetDriver& d) {
             // A 0x8001-byte downloader sent as one transfer with no chunks announced.
             bootstrap(d);
             return d.transfer(bytePattern(0x8001, 2));
         }},
        {R::DownloaderChunks, "0x8000 with a chunk", kRefused,
         [](HandsetDriver& d) {
             // A chunk of 0x8000 is announced, then a plain 0x8000-byte transfer follows; the row
             // expects that transfer to be refused.
             bootstrap(d);
             d.control(CONTROL_KIND_CHUNK, 0x8000);
             return d.transfer(bytePattern(0x8000, 2));
         }},
        {R::BootstrapPause, "downloader right after the bootstrap", kRefused,
         [](HandsetDriver& d) {
             // Unlike bootstrap(), this case does not wait for the pause, so the chunk
             // announcement comes too soon.
             d.transfer(bytePattern(2000, 1));
             return d.control(CONTROL_KIND_CHUNK, 0x8000);
         }},
        {R::DownloaderPause, "command right after the downloader", kRefused,
         [](HandsetDriver& d) {
             // The downloader is sent, but waitDownloaderPause is not called before the command.
             bootstrap(d);
             d.transferImage(bytePattern(40000, 2));
             return d.command(CMD_FLASH_INFO);
         }},

        {R::FrameMarkers, "start marker", kRefused, frameWith(CMD_FLASH_INFO, 0, 0x79)},
        {R::FrameMarkers, "end marker", kRefused, frameWith(CMD_FLASH_INFO, 31, 0x88)},
        {R::FrameLength, "a 40-byte command", kRefused, afterBoot([](HandsetDriver& d) {
             // A valid frame is copied to the front of a zeroed 40-byte buffer. Markers and code
             // are right, and only the transfer's length is wrong.
             std::vector<std::uint8_t> frame(40, 0);
             const auto good = TargetLink::commandFrame(CMD_FLASH_INFO, 0, 0, 0, 0);
             std::copy(good.begin(), good.end(), frame.begin());
             return d.transfer(frame);
         })},
        {R::FrameLength, "length word disagrees with the payload", kRefused, afterBoot([](HandsetDriver& d) {
             // goodParameter holds 9 bytes, so writing 10 into the length word makes the header
             // disagree with the payload by one.
             auto packet = HandsetDriver::dataPacket(CMD_PARAM_DATA, goodParameter());
             writeLe32(packet, kDataLengthOffset, 10);
             return d.transfer(packet);
         })},
        {R::CommandCode, "code 0", kRefused, afterBoot([](HandsetDriver& d) { return d.command(0); })},
        {R::CommandCode, "code 7", kRefused, afterBoot([](HandsetDriver& d) { return d.command(7); })},
        {R::CommandCode, "code 20", kRefused, afterBoot([](HandsetDriver& d) { return d.command(20); })},

        {R::ReservedBytes, "frame byte 4", kRefused, frameWith(CMD_FLASH_INFO, 4, 1)},
        {R::ReservedBytes, "frame byte 11", kRefused, frameWith(CMD_SECTOR_SELECT, 11, 1)},
        {R::ReservedBytes, "frame word 20", kRefused, frameWith(CMD_FMS_INIT, 20, 1)},
        {R::ReservedBytes, "frame byte 27", kRefused, frameWith(CMD_FINALIZE_FIRST, 27, 0x80)},
        {R::ReservedBytes, "data header byte 9", kRefused, afterBoot([](HandsetDriver& d) {
             // The packet is otherwise valid; only header byte 9 is set.
             auto packet = HandsetDriver::dataPacket(CMD_PARAM_DATA, goodParameter());
             packet[9] = 1;
             return d.transfer(packet);
         })},
        {R::ReservedBytes, "flash data header byte 16", kDataRefused, afterBoot([](HandsetDriver& d) {
             // Sector 0 is selected first, so the flash data does not break CommandOrder. The row
             // expects the reserved header byte to be the first violation recorded.
             d.command(CMD_SECTOR_SELECT, 0);
             auto packet = HandsetDriver::dataPacket(CMD_FLASH_DATA, std::vector<std::uint8_t>(16, 0));
             packet[16] = 1;
             return d.transfer(packet);
         })},
        {R::ByteArgument, "command 18 with byte 9 = 0", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_FMS_INIT, 0, 0); })},
        {R::ByteArgument, "command 1 with byte 9 = 3", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_FLASH_INFO, 0, 3); })},
        {R::UnusedWord, "word 12 of command 1", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_FLASH_INFO, 5); })},
        {R::UnusedWord, "word 16 of command 6", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_SECTOR_SELECT, 0, 0, 1); })},
        {R::LengthLimit, "NAND data over 32508", kRefused, afterBoot([](HandsetDriver& d) {
             // NAND init first, so the only fault is one byte over kMaxNandPayload.
             d.command(CMD_NAND_INIT);
             return d.packet(CMD_NAND_DATA, bytePattern(kMaxNandPayload + 1, 3));
         })},
        {R::LengthLimit, "flash data over 32768", kDataRefused, afterBoot([](HandsetDriver& d) {
             // A select first, so the only fault the row expects first is the payload one byte
             // over kMaxPayload.
             d.command(CMD_SECTOR_SELECT, 0x20000);
             return d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload + 1, 3));
         })},
        {R::LengthLimit, "flash read of 0 bytes", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_FLASH_READ, 0, 0, 0); })},
        {R::ParameterPacket, "checksum", kRefused, afterBoot([](HandsetDriver& d) {
             // Flipping one bit of the last byte breaks only the checksum.
             auto parameter = goodParameter();
             parameter.back() ^= 1;
             return d.packet(CMD_PARAM_DATA, parameter);
         })},

        {R::ResponseNotRead, "command 19 with the flash information unread", kRefused, afterBoot([](HandsetDriver& d) {
             // Command 1's response is left unread before command 19 is sent.
             d.command(CMD_FLASH_INFO);
             return d.command(CMD_NAND_INFO);
         })},
        {R::ReadWithoutResponse, "read after a command without a response", kCallFails, afterBoot([](HandsetDriver& d) {
             // Command 13 gives no response per this row. Asking for one makes the call fail, and
             // wrote() maps that failure to kCallFails.
             d.command(CMD_FINALIZE_FIRST);
             return wrote(d.response().has_value());
         })},
        {R::CommandOrder, "sector read without a select", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_SECTOR_READ); })},
        {R::CommandOrder, "flash data without a select", kDataRefused,
         afterBoot([](HandsetDriver& d) { return d.packet(CMD_FLASH_DATA, std::vector<std::uint8_t>(16, 0)); })},
        {R::CommandOrder, "whole-flash poll without an erase", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_ERASE_ALL_POLL); })},
        {R::CommandOrder, "area poll during a whole-flash erase", kRefused, afterBoot([](HandsetDriver& d) {
             // The whole-flash erase is started, then the area poll is asked for while it runs.
             d.command(CMD_ERASE_ALL);
             return d.command(CMD_ERASE_AREA_POLL);
         })},
        {R::CommandOrder, "NAND data without an init", kRefused,
         afterBoot([](HandsetDriver& d) { return d.packet(CMD_NAND_DATA, std::vector<std::uint8_t>(16, 0)); })},
        {R::FinalizeOrder, "18 right after 13", kRefused, afterBoot([](HandsetDriver& d) {
             // The finalize test below runs 13, 12, 18, 14 without a breach. This row skips 12,
             // and the "14 after 13, 12" row skips 18.
             d.command(CMD_FINALIZE_FIRST);
             return d.command(CMD_FMS_INIT, 0, 1);
         })},
        {R::FinalizeOrder, "12 without 13", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_IMAGE_LENGTH, 0, 0, 100); })},
        {R::FinalizeOrder, "14 after 13, 12", kRefused, afterBoot([](HandsetDriver& d) {
             d.command(CMD_FINALIZE_FIRST);
             d.command(CMD_IMAGE_LENGTH, 0, 0, 100);
             return d.command(CMD_FINALIZE_LAST);
         })},
        {R::ByteArgument, "command 11 asking for area 4", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_AREA_INFO, 0, 4); })},
        {R::ByteArgument, "command 11 asking for area 0", kRefused,
         afterBoot([](HandsetDriver& d) { return d.command(CMD_AREA_INFO, 0, 0); })},

        {R::ReadBackFirst, "flash data right after the select", kDataRefused, afterBoot([](HandsetDriver& d) {
             // The sector is selected, but it is never read back before data is sent.
             d.command(CMD_SECTOR_SELECT, 0x8000);
             return d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
         })},
        {R::ReadBackFirst, "flash data after a read-back that stopped before its last piece", kDataRefused,
         afterBoot([](HandsetDriver& d) {
             // A read-back is started, but only its first response is taken. The sector's
             // read-back is therefore unfinished when data arrives.
             d.command(CMD_SECTOR_SELECT, 0x20000);
             d.command(CMD_SECTOR_READ);
             d.response();
             return d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
         })},
        {R::ReadBackFirst, "flash data after a new select of the sector read back", kDataRefused,
         afterBoot([](HandsetDriver& d) {
             // A full read-back is done, but the new select of the same sector clears it, so data
             // is again owed a read-back.
             d.readBack(0x8000);
             d.command(CMD_SECTOR_SELECT, 0x8000);
             return d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
         })},
        {R::FlashPacketSize, "a short packet inside the sector", kDataRefused, afterBoot([](HandsetDriver& d) {
             // After the read-back, a 1000-byte packet where the sector expects whole packets.
             d.readBack(0x20000);
             return d.packet(CMD_FLASH_DATA, bytePattern(1000, 3));
         })},
        {R::FlashPacketSize, "a short packet after a whole one", kDataRefused, afterBoot([](HandsetDriver& d) {
             // After the read-back, one whole packet, then one 2 bytes short.
             d.readBack(0x20000);
             d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
             return d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload - 2, 3));
         })},
        {R::FlashPacketSize, "a packet past the sector's end", kDataRefused, afterBoot([](HandsetDriver& d) {
             // 0x7F00 + 0x200 = 0x8100, so the packet would run past 0x8000, where the next sector
             // starts (the second sector the finalize test reads back).
             d.readBack(0x7F00);
             return d.packet(CMD_FLASH_DATA, bytePattern(0x200, 3));
         })},
        {R::WholeSector, "the next select with the sector half written", kRefused, afterBoot([](HandsetDriver& d) {
             // One whole packet leaves the sector at 0x20000 partly written when the next select
             // arrives.
             d.readBack(0x20000);
             d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
             return d.command(CMD_SECTOR_SELECT, 0x40000);
         })},
        {R::WholeSector, "a finalize with the sector half written", kRefused, afterBoot([](HandsetDriver& d) {
             // The same half-written sector, this time followed by a finalize.
             d.readBack(0x20000);
             d.packet(CMD_FLASH_DATA, bytePattern(kMaxPayload, 3));
             return d.command(CMD_FINALIZE_FIRST);
         })},
        {R::NandPacketSize, "NAND data after a short packet", kRefused, afterBoot([](HandsetDriver& d) {
             // The 1000-byte short packet ends the NAND image, so the full packet after it, with
             // no new init, is refused.
             d.command(CMD_NAND_INIT);
             d.packet(CMD_NAND_DATA, bytePattern(kMaxNandPayload, 3));
             d.packet(CMD_NAND_DATA, bytePattern(1000, 3));
             return d.packet(CMD_NAND_DATA, bytePattern(kMaxNandPayload, 3));
         })},
        {R::BinaryFinalize, "another command after a binary", kRefused, afterBoot([](HandsetDriver& d) {
             // A complete binary is written, then a command other than the finalize follows.
             writeBinary(d, binaryTransfer(0x9000));
             return d.command(CMD_FLASH_INFO);
         })},
        {R::BinaryFinalize, "a new binary before the last one was finalized", kRefused, afterBoot([](HandsetDriver& d) {
             // A 100-byte binary is written, then a select starts a new one before any finalize.
             writeBinary(d, binaryTransfer(100));
             return d.command(CMD_SECTOR_SELECT, 0);
         })},
        {R::ImageLength, "the length plus 4", kRefused, finalizedWithLength(100, 104)},
        {R::ImageLength, "a length whose word is no checksum", kRefused, finalizedWithLength(100, 96)},
        {R::ImageLength, "a length before the last sector written", kRefused, finalizedWithLength(0x9000, 0x7000)},
    };
    // Returned by reference to the static table, so every test walks the same rows in the same
    // order.
    return cases;
}

// The two stages of the control request are only apart on a USB carrier: tests/usb.
const std::set<ProtocolRule> kCarrierRules = {R::StatusNotRead, R::StatusWithoutRequest};

// Each row gets a fresh handset and driver. The test checks the faulty step's result and that the
// first violation recorded is the row's rule, carrying a location and detail. It also checks that
// the counters' JSON holds the violation's text in quotes.
TEST(ProtocolRules, EachBreachIsRefusedAndRecordedWhereSessionJsonShowsIt)
{
    for (const RuleCase& c : ruleCases()) {
        const RuleInfo& rule = ruleInfo(c.rule);
        SCOPED_TRACE(std::string(rule.name) + ": " + c.what);
        // A new handset per row, so no stage, transfer or violation carries over from the previous
        // row.
        auto handset = std::make_shared<HandsetModel>(quickConfig());
        HandsetDriver driver = HandsetDriver::onBus(handset);

        EXPECT_EQ(c.act(driver), c.refusal);

        // A copy of the list, taken after the steps, so front() is the first breach this row
        // caused.
        const auto violations = handset->violations();
        ASSERT_FALSE(violations.empty());
        EXPECT_EQ(violations.front().rule, c.rule) << violations.front().text();
        EXPECT_FALSE(violations.front().where.empty());
        EXPECT_FALSE(violations.front().detail.empty());
        const HandsetCounters counters = handset->counters();
        // Compared with at least, since a row's steps may draw more refusals than the violations
        // it lists.
        EXPECT_GE(counters.refusals, violations.size());
        // The counters' JSON is where the session.json output gets the violation text, so it must
        // appear there as a quoted string.
        EXPECT_NE(counters.toJson().find("\"" + violations.front().text() + "\""), std::string::npos)
            << counters.toJson();
    }
}

// Only rows whose rule is marked strictOnly run here. With strict mode off, that rule must not be
// recorded, though other rules still may be.
TEST(ProtocolRules, TheStrictOnesAreNotCheckedWithoutStrictMode)
{
    for (const RuleCase& c : ruleCases()) {
        if (!ruleInfo(c.rule).strictOnly)
            continue;
        SCOPED_TRACE(std::string(ruleInfo(c.rule).name) + ": " + c.what);
        HandsetConfig config = quickConfig();
        // Turns off the checks the strictOnly rules depend on, leaving the rest of quickConfig as
        // is.
        config.protocol.strict = false;
        auto handset = std::make_shared<HandsetModel>(config);
        HandsetDriver driver = HandsetDriver::onBus(handset);
        // The result is ignored, because with the check off the faulty step may well be accepted.
        c.act(driver);
        for (const ProtocolViolation& violation : handset->violations())
            EXPECT_NE(violation.rule, c.rule) << violation.text();
    }
}

// Every rule protocolRules() lists must appear in a table row or among the carrier rules tested
// over USB; the failure message names any rule left out.
TEST(ProtocolRules, TheTableCoversEveryRule)
{
    std::set<ProtocolRule> covered = kCarrierRules;
    for (const RuleCase& c : ruleCases())
        covered.insert(c.rule);
    for (const RuleInfo& rule : protocolRules())
        EXPECT_TRUE(covered.count(rule.rule)) << rule.name;
}

// The host may split a transfer into writes as it likes as long as no short packet falls
// inside it: the packets on the wire are the same. Writes of 1024 bytes (the tool's pieces)
// and one write per transfer (a whole data packet or downloader chunk) both pass.
TEST(ProtocolRules, WritesOfWholePacketsAreOneTransferWhateverTheirSizes)
{
    // packetSize is the bus packet size, piece the size of each host write, and accepted whether
    // the data packet should pass.
    struct Case {
        std::uint32_t packetSize;
        std::size_t piece;
        bool accepted;
    };
    // The rows pass when the piece is a multiple of the packet size, or at least the whole packet.
    // For 512 and 1000, each write ends in a 488-byte short packet inside the transfer, so it
    // fails. 1536 is three full packets and passes.
    const std::vector<Case> cases = {
        {512, 1024, true}, {512, 512, true},   {512, 16384, true}, {512, 100000, true}, {64, 1024, true},
        {64, 64, true},    {512, 1000, false}, {512, 64, false},   {64, 96, false},     {512, 1536, true},
    };
    // The existing comment's 32800 bytes is the kMaxPayload payload plus the packet's header.
    const auto packet = HandsetDriver::dataPacket(CMD_FLASH_DATA, bytePattern(kMaxPayload, 4)); // 32800 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "packets of " << c.packetSize << ", writes of " << c.piece);
        HandsetConfig config = quickConfig();
        config.protocol.packetSize = c.packetSize;
        auto handset = std::make_shared<HandsetModel>(config);
        HandsetDriver driver = HandsetDriver::onBus(handset);
        driver.boot();
        // The sector is read back first, so the flash data is not refused by ReadBackFirst.
        ASSERT_TRUE(driver.readBack(0x20000));
        // transfer splits the packet into writes of c.piece bytes. A refused flash packet returns
        // the flash data failure status, not kFailed.
        EXPECT_EQ(driver.transfer(packet, c.piece), c.accepted ? STATUS_OK : STATUS_FLASH_DATA_FAILED_A);
        EXPECT_EQ(handset->violations().empty(), c.accepted);
        if (c.accepted) {
            // When accepted, the payload must have landed at 0x20000 unchanged.
            EXPECT_EQ(handset->flash(0x20000, kMaxPayload), bytePattern(kMaxPayload, 4));
        }
    }
}

// Retries the Part allows are no breach: a resend answer repeats the same bytes (a chunked
// downloader with kind 0 alone), and a finalize command given up on after every try lets the
// next ones through.
TEST(ProtocolRules, RetriesAfterTheHandsetsOwnAnswersAreNoBreach)
{
    // With resend set to 1, the bootstrap is answered with a resend once, and the link sends it
    // again.
    HandsetConfig config = quickConfig();
    config.faults.resend = 1;
    auto handset = std::make_shared<HandsetModel>(config);
    // TargetLink is driven directly rather than through HandsetDriver, so the pauses after the
    // bootstrap and the downloader are slept here.
    TargetLink link(std::make_shared<SimulatorBus>(handset));
    link.setDebugSink({});
    ASSERT_TRUE(link.openLink());
    ASSERT_EQ(link.sendPacket(bytePattern(2000, 1)), STATUS_OK); // answered 2 once, sent again
    std::this_thread::sleep_for(kQuickBootstrapPause);
    HandsetFaults resendTwice;
    resendTwice.resend = 2;
    // Two resends for the downloader: it goes three times. Chunks are announced only once across
    // the tries, and that is not a breach.
    handset->setFaults(resendTwice);
    ASSERT_EQ(link.sendImage(bytePattern(70000, 2)), STATUS_OK); // three tries, chunks announced once
    std::this_thread::sleep_for(kQuickDownloaderPause);

    HandsetFaults notReady;
    notReady.notReady = 5; // command 12 never gets through
    // 13 is sent before the fault is set, so it is taken normally.
    EXPECT_EQ(link.sendCommand(CMD_FINALIZE_FIRST), STATUS_OK);
    handset->setFaults(notReady);
    // Every try of 12 meets not ready, so the link gives up with a link failure.
    EXPECT_EQ(link.sendCommand(CMD_IMAGE_LENGTH, 0, 0, 100), STATUS_LINK_FAILED);
    // 18 and 14 still pass after the given-up 12, since the handset's own answers caused the gap.
    EXPECT_EQ(link.sendCommand(CMD_FMS_INIT, 0, 1), STATUS_OK);
    EXPECT_EQ(link.sendCommand(CMD_FINALIZE_LAST), STATUS_OK);
    // A fresh 13 starts a new sequence, so the order rule applies again.
    EXPECT_EQ(link.sendCommand(CMD_FINALIZE_FIRST), STATUS_OK) << "a new sequence is held to the order again";
    // Skipping 12 and 18 after the new 13 is the one breach this test expects.
    EXPECT_EQ(link.sendCommand(CMD_FINALIZE_LAST), HandsetModel::kFailed);

    const auto violations = handset->violations();
    // Exactly one violation: the resends and the given-up 12 record none.
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations.front().rule, R::FinalizeOrder);
}

// The handset tells the image's length from L + 4 by the flash alone: at L the checksum word,
// after it filler, and past the write's last sector whatever was there before (zeros here, so
// only the sector bound tells).
TEST(ProtocolRules, TheImageLengthIsTheWrittenImagesOwn)
{
    struct Case {
        std::uint32_t length;
        std::uint32_t told;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {100, 100, true},       {100, 104, false},       {101, 101, true},
        {101, 105, false},      {0x7FFC, 0x7FFC, true},  {0x7FFC, 0x8000, false}, // the checksum ends the first sector
        {0x7FFE, 0x7FFE, true}, {0x7FFE, 0x8002, false},                          // the filler runs into the second
        {0x9000, 0x9000, true}, {0x9000, 0x9004, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.length << ", told " << c.told);
        auto handset = std::make_shared<HandsetModel>(quickConfig());
        // Zeros in the second sector mean that, for a length ending at the sector bound, only the
        // bound of the last sector written shows where the image ends.
        handset->loadFlash(0x8000, std::vector<std::uint8_t>(0x8000, 0x00));
        HandsetDriver driver = HandsetDriver::onBus(handset);
        driver.boot();
        // The handset is booted, the binary is written sector by sector, and then 13 and 12 are
        // sent.
        writeBinary(driver, binaryTransfer(c.length));
        EXPECT_EQ(driver.command(CMD_FINALIZE_FIRST), STATUS_OK);
        // The told lengths that are wrong are the true length plus 4. For 100 told 104, the word
        // at 100 is the checksum, not filler.
        EXPECT_EQ(driver.command(CMD_IMAGE_LENGTH, 0, 0, c.told), c.accepted ? STATUS_OK : kRefused);
        // 18 and 14 are accepted even after a refused 12, so one bad length records exactly one
        // violation.
        EXPECT_EQ(driver.command(CMD_FMS_INIT, 0, 1), STATUS_OK);
        EXPECT_EQ(driver.command(CMD_FINALIZE_LAST), STATUS_OK);
        const auto violations = handset->violations();
        ASSERT_EQ(violations.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(violations.front().rule, R::ImageLength) << violations.front().text();
        }
    }
}

// A re-flash that finds every sector equal sends no data: to the handset it is a verify, and
// nothing is owed after it. Nor is the finalize after a binary whose 13 the handset did not
// take: the tool may have given it up.
TEST(ProtocolRules, OnlyABinaryTheHandsetSawWrittenIsOwedItsFinalize)
{
    // The first pass writes the 0x9000-byte image and completes 13, 12, 18, 14, so nothing is owed
    // afterwards.
    auto handset = std::make_shared<HandsetModel>(quickConfig());
    HandsetDriver driver = HandsetDriver::onBus(handset);
    driver.boot();
    const auto transfer = binaryTransfer(0x9000);
    writeBinary(driver, transfer);
    ASSERT_EQ(driver.command(CMD_FINALIZE_FIRST), STATUS_OK);
    ASSERT_EQ(driver.command(CMD_IMAGE_LENGTH, 0, 0, 0x9000), STATUS_OK);
    ASSERT_EQ(driver.command(CMD_FMS_INIT, 0, 1), STATUS_OK);
    ASSERT_EQ(driver.command(CMD_FINALIZE_LAST), STATUS_OK);

    // Both sectors are read back, and no data is sent. The handset treats this as a verify, so no
    // finalize is owed.
    for (std::uint32_t address : {0u, 0x8000u})
        ASSERT_TRUE(driver.readBack(address)) << "the same image again: every sector equal";
    // Another command right after the verify is accepted, where after a written binary it would
    // break BinaryFinalize.
    EXPECT_EQ(driver.command(CMD_FLASH_INFO), STATUS_OK);
    // The response is read, so the next command does not break ResponseNotRead.
    ASSERT_TRUE(driver.response());

    // Written again. This time the handset answers 13 with not ready once, so it has not taken
    // that 13.
    writeBinary(driver, transfer);
    HandsetFaults notReady;
    notReady.notReady = 1;
    handset->setFaults(notReady);
    EXPECT_EQ(driver.command(CMD_FINALIZE_FIRST), STATUS_NOT_READY);
    // 12 after a 13 the handset did not take is not treated as 12 without 13.
    EXPECT_EQ(driver.command(CMD_IMAGE_LENGTH, 0, 0, 0x9000), STATUS_OK);
    EXPECT_EQ(driver.command(CMD_FMS_INIT, 0, 1), STATUS_OK);
    EXPECT_EQ(driver.command(CMD_FINALIZE_LAST), STATUS_OK);
    // GoogleTest evaluates the streamed message only on failure, so front() is reached only when
    // the list is not empty.
    EXPECT_TRUE(handset->violations().empty()) << handset->violations().front().text();
}

// The handset cannot know a NAND image's length: full packets may stop anywhere, and only a
// short one ends the image.
TEST(ProtocolRules, ANandImageEndsWithItsOnlyShortPacket)
{
    auto handset = std::make_shared<HandsetModel>(quickConfig());
    HandsetDriver driver = HandsetDriver::onBus(handset);
    driver.boot();
    const auto full = bytePattern(kMaxNandPayload, 3);
    // Init, then two full packets. The next init ends that image without any short packet.
    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, full), STATUS_OK);
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, full), STATUS_OK);
    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK) << "an image of whole packets";
    // A 5-byte packet is short, so it ends its image at once.
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, std::span(full).first(5)), STATUS_OK);
    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
    // An empty packet is a short packet too, ending an image of no bytes.
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, {}), STATUS_OK) << "an empty image";
    ASSERT_EQ(driver.command(CMD_NAND_INIT), STATUS_OK);
    // The last image is one full packet. The four images counted are: two full packets, 5 bytes,
    // empty, and one full packet.
    ASSERT_EQ(driver.packet(CMD_NAND_DATA, full), STATUS_OK);
    EXPECT_TRUE(handset->violations().empty()) << handset->violations().front().text();
    EXPECT_EQ(handset->nandImages().size(), 4u);
}

// While the handset waits for a program, what arrives is one, whatever its first bytes; only
// a transfer that is a whole command is a tool that skipped the boot.
TEST(ProtocolRules, ABootImageIsTakenWhateverItsFirstBytes)
{
    // Gives the image a command frame's start marker, end marker and code, so its first bytes look
    // like a command 1 frame.
    const auto withMarkers = [](std::size_t size, std::uint8_t seed) {
        auto image = bytePattern(size, seed);
        writeLe32(image, 0, kStartMarker);
        writeLe32(image, kFrameEndOffset, kEndMarker);
        image[kFrameCodeOffset] = CMD_FLASH_INFO;
        return image;
    };
    auto handset = std::make_shared<HandsetModel>(quickConfig());
    HandsetDriver driver = HandsetDriver::onBus(handset);
    // Taken as the bootstrap, even though it looks like a command frame, because the handset is
    // still waiting for a program.
    EXPECT_EQ(driver.transfer(withMarkers(2000, 1)), STATUS_OK);
    driver.waitBootstrapPause();
    EXPECT_EQ(driver.transferImage(withMarkers(40000, 2)), STATUS_OK);
    driver.waitDownloaderPause();
    // Both images were taken as programs, and the handset reached the running stage.
    EXPECT_EQ(handset->bootStage(), BootStage::Running);
    EXPECT_TRUE(handset->violations().empty()) << handset->violations().front().text();
}

TEST(ProtocolRules, AToolLoopingOnARefusedStepFillsTheListOnlyToItsBound)
{
    auto handset = std::make_shared<HandsetModel>(quickConfig());
    HandsetDriver driver = HandsetDriver::onBus(handset);
    // Five tries beyond the list's bound, all refused for a done with no transfer.
    const std::size_t tries = HandsetCounters::kMaxListedViolations + 5;
    for (std::size_t i = 0; i < tries; ++i)
        ASSERT_EQ(driver.control(CONTROL_KIND_DONE, 0), kRefused);
    const HandsetCounters counters = handset->counters();
    // The list stops at its bound, and the five extra breaches are only counted in
    // violationsUnlisted.
    EXPECT_EQ(counters.violations.size(), HandsetCounters::kMaxListedViolations);
    EXPECT_EQ(counters.violationsUnlisted, 5u);
    // Every try is still counted as a refusal, listed or not.
    EXPECT_EQ(counters.refusals, tries);
    EXPECT_EQ(handset->violations().size(), HandsetCounters::kMaxListedViolations);
}

TEST(ProtocolRules, TheListenerHearsEachViolationAsItHappens)
{
    auto handset = std::make_shared<HandsetModel>(quickConfig());
    std::vector<std::string> heard;
    // The listener runs on each violation as it is recorded, so heard grows during the driver
    // calls themselves.
    handset->setViolationListener([&heard](const ProtocolViolation& v) { heard.push_back(v.text()); });
    HandsetDriver driver = HandsetDriver::onBus(handset);
    driver.boot();
    // A correct boot records nothing.
    EXPECT_TRUE(heard.empty());
    // Command 18 with byte 9 = 0 breaks ByteArgument, heard at once.
    driver.command(CMD_FMS_INIT, 0, 0);
    ASSERT_EQ(heard.size(), 1u);
    // The text gives the rule's short name, the transfer and command, the byte's offset and value,
    // and what the code wants there.
    EXPECT_EQ(heard.front(), "byte-9: transfer 3 (command 18): [9]=00, code 18 wants 1");
    // A nonzero word 16 on command 1, a second breach, also heard.
    driver.command(CMD_FLASH_INFO, 0, 0, 7);
    EXPECT_EQ(heard.size(), 2u);
    // The listener and the counters see the same two violations.
    EXPECT_EQ(handset->counters().violations.size(), 2u);
}

} // namespace
} // namespace quor::test
