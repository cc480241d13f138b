#pragma once
// A handset scripted at the level of commands and data packets, over the scripted bus: every
// complete transfer is decoded into a SentPacket and answered by the test's reply function.
// Also a small NOR model (one sector size, pieces of a chosen size) for the flash writes.

#include "support/ScriptedBus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace quor::test {

struct SentPacket {
    std::uint8_t code = 0;
    std::uint8_t byte9 = 0;
    std::uint32_t word4 = 0; // payload length of a data packet
    std::uint32_t word12 = 0;
    std::uint32_t word16 = 0;
    std::vector<std::uint8_t> payload; // what follows the 32-byte header
};

class CommandHandset {
public:
    // Answers the status of the transfer; may queue responses with respond().
    using Reply = std::function<std::uint8_t(const SentPacket&)>;

    CommandHandset();

    std::shared_ptr<ScriptedBus> bus() const { return bus_; }
    void onPacket(Reply reply); // default: every transfer answers 0
    void respond(std::span<const std::uint8_t> payload);
    void respond(std::span<const std::uint8_t> payload, std::uint32_t lengthWord);
    void respondArea(std::uint32_t start, std::uint32_t size);

    std::vector<SentPacket> packets() const;
    std::vector<std::uint8_t> codes() const;
    std::vector<SentPacket> packetsWithCode(std::uint8_t code) const;

private:
    std::uint8_t transferDone();

    std::shared_ptr<ScriptedBus> bus_;
    mutable std::mutex mutex_;
    Reply reply_;
    std::vector<SentPacket> packets_;
};

// A NOR flash behind commands 6, 8 and 9: sectors of one size, read back in pieces, erased
// (0xFF) until written. Sectors are kept by start address, so any address range is cheap.
class SimpleNor {
public:
    SimpleNor(std::size_t sectorSize, std::size_t pieceSize);

    // The reply to hand to CommandHandset::onPacket; codes it does not model answer 0.
    std::uint8_t answer(CommandHandset& handset, const SentPacket& packet);

    void load(std::uint64_t address, std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> read(std::uint64_t address, std::size_t length);
    std::size_t sectorsWritten() const { return sectorsWritten_; }

private:
    std::uint8_t& at(std::uint64_t address);

    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors_; // by start address
    std::size_t sectorSize_;
    std::size_t pieceSize_;
    std::uint64_t selected_ = 0;
    std::size_t readOffset_ = 0;
    std::size_t writeOffset_ = 0;
    std::size_t sectorsWritten_ = 0;
};

} // namespace quor::test
