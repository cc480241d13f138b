/*
 * Decodes each complete bus transfer into a SentPacket and answers its status through a reply
 * function the test installs. It also keeps a small sectored NOR model that such a reply can use.
 * The ScriptedBus control handler drives everything: a send call clears the captured bytes, and a
 * done call makes transferDone decode whatever was written since then. transferDone records the
 * packet under the mutex and then calls the reply, which may queue bulk-read answers with
 * respond() or respondArea(). SimpleNor::answer tracks the selected sector and its separate read
 * and write offsets across calls.
 */
#include "CommandHandset.h"

#include "base/ByteOrder.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quor::test {

CommandHandset::CommandHandset() : bus_(std::make_shared<ScriptedBus>())
{
    bus_->setControlHandler([this](const ControlCall& call) {
        if (call.kind == CONTROL_KIND_SEND) {
            bus_->clearCaptures(); // what follows up to kind 1 is this transfer
            return ControlAnswer{true, STATUS_OK};
        }
        // A done call closes the transfer, and its status is whatever transferDone returns.
        if (call.kind == CONTROL_KIND_DONE)
            return ControlAnswer{true, transferDone()};
        return ControlAnswer{true, STATUS_OK};
    });
}

std::uint8_t CommandHandset::transferDone()
{
    // This holds only the bytes written since the last send call cleared the captures.
    const std::vector<std::uint8_t> bytes = bus_->writtenBytes();
    SentPacket packet;
    // A transfer shorter than a frame is still recorded and answered, but as a packet with zero
    // fields and an empty payload.
    if (bytes.size() >= kFrameSize) {
        packet.code = bytes[kFrameCodeOffset];
        packet.byte9 = bytes[kFrameByteArgOffset];
        packet.word4 = readLe32(bytes, kDataLengthOffset);
        packet.word12 = readLe32(bytes, kFrameWord12Offset);
        packet.word16 = readLe32(bytes, kFrameWord16Offset);
        packet.payload.assign(bytes.begin() + kFrameSize, bytes.end());
    }
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        packets_.push_back(packet);
        // The reply is copied under the lock and called outside it. Replies call
        // packetsWithCode(), which takes the same non-recursive mutex, so calling them under the
        // lock would deadlock. The packet is pushed first, so a reply already sees itself counted.
        reply = reply_;
    }
    // With no reply installed, every transfer answers STATUS_OK.
    return reply ? reply(packet) : STATUS_OK;
}

void CommandHandset::onPacket(Reply reply)
{
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

void CommandHandset::respond(std::span<const std::uint8_t> payload)
{
    bus_->queueBulkReadResponse(ScriptedBus::responseBlock(payload));
}

void CommandHandset::respond(std::span<const std::uint8_t> payload, std::uint32_t lengthWord)
{
    bus_->queueBulkReadResponse(ScriptedBus::responseBlock(payload, lengthWord));
}

void CommandHandset::respondArea(std::uint32_t start, std::uint32_t size)
{
    bus_->queueBulkReadResponse(ScriptedBus::areaInfoResponse(start, size));
}

std::vector<SentPacket> CommandHandset::packets() const
{
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<std::uint8_t> CommandHandset::codes() const
{
    std::vector<std::uint8_t> codes;
    // This reads a locked snapshot, so it does not hold the mutex while copying codes.
    for (const SentPacket& packet : packets())
        codes.push_back(packet.code);
    return codes;
}

std::vector<SentPacket> CommandHandset::packetsWithCode(std::uint8_t code) const
{
    std::vector<SentPacket> matching;
    for (const SentPacket& packet : packets())
        if (packet.code == code)
            matching.push_back(packet);
    return matching;
}

SimpleNor::SimpleNor(std::size_t sectorSize, std::size_t pieceSize) : sectorSize_(sectorSize), pieceSize_(pieceSize) {}

std::uint8_t& SimpleNor::at(std::uint64_t address)
{
    // The address is rounded down to its sector start. For example, with 64-byte sectors,
    // 0x00200005 maps to 0x00200000 at offset 5.
    const std::uint64_t start = address / sectorSize_ * sectorSize_;
    auto [sector, created] = sectors_.try_emplace(start);
    // A sector is created erased on first touch. That includes reads, so read() also allocates
    // sectors.
    if (created)
        sector->second.assign(sectorSize_, 0xFF);
    return sector->second[address - start];
}

void SimpleNor::load(std::uint64_t address, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes)
        at(address++) = byte;
}

std::vector<std::uint8_t> SimpleNor::read(std::uint64_t address, std::size_t length)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < length; ++i)
        bytes.push_back(at(address + i));
    return bytes;
}

std::uint8_t SimpleNor::answer(CommandHandset& handset, const SentPacket& packet)
{
    switch (packet.code) {
    case CMD_SECTOR_SELECT:
        // ADD_FAILURE marks the test failed but lets the selection go ahead.
        if (packet.word12 % sectorSize_ != 0)
            ADD_FAILURE() << "sector selected off its boundary: " << packet.word12;
        selected_ = packet.word12;
        // A new selection restarts both the piece-by-piece read and the write of that sector.
        readOffset_ = writeOffset_ = 0;
        return STATUS_OK;
    case CMD_SECTOR_READ: {
        // For example, with 64-byte sectors and 40-byte pieces, the first read sends 40 bytes and
        // answers STATUS_MORE_PIECES. The second sends 24 and answers STATUS_OK.
        const std::size_t size = std::min(pieceSize_, sectorSize_ - readOffset_);
        handset.respond(read(selected_ + readOffset_, size));
        readOffset_ += size;
        return readOffset_ < sectorSize_ ? STATUS_MORE_PIECES : STATUS_OK;
    }
    case CMD_FLASH_DATA:
        // A sector is counted once, on its first data packet after a select.
        if (writeOffset_ == 0)
            ++sectorsWritten_;
        // A payload longer than the rest of the sector spills into the next sector through at().
        load(selected_ + writeOffset_, packet.payload);
        writeOffset_ += packet.payload.size();
        return STATUS_OK;
    default:
        return STATUS_OK;
    }
}

} // namespace quor::test
