/*
 * Follows a binary being written to flash and reports a tool that leaves it unfinalized. selected
 * at address 0 starts a write, programmed marks that data reached flash, and check judges each
 * following command. The write goes on through sector selects, sector reads and flash data.
 * Leaving it after data was written owes the finalize-first code. After that code, an image length
 * command is checked against the last sector written and against a checksum read back from flash.
 * refusedData and lostTrack drop the write, owing nothing.
 */
#include "sim/FlashBinaryWatch.h"

#include "base/ByteOrder.h"
#include "link/Protocol.h"

#include <algorithm>
#include <array>
#include <string>

namespace quor {

namespace {

constexpr std::uint64_t kWordSize = 4;

bool continuesWrite(std::uint8_t code)
{
    return code == CMD_SECTOR_SELECT || code == CMD_SECTOR_READ || code == CMD_FLASH_DATA;
}

} // namespace

void FlashBinaryWatch::restart()
{
    stage_ = Stage::Idle;
    programmed_ = false;
}

void FlashBinaryWatch::lostTrack()
{
    restart();
}

void FlashBinaryWatch::selected(std::uint32_t address, const FlashSector& sector)
{
    if (address == 0) {
        stage_ = Stage::Writing;
        programmed_ = false;
    }
    // Sectors selected at other addresses count only once a write has begun at 0; the last one
    // kept is where the image length must end.
    if (stage_ == Stage::Writing)
        lastSector_ = sector;
}

void FlashBinaryWatch::programmed()
{
    if (stage_ == Stage::Writing)
        programmed_ = true;
}

void FlashBinaryWatch::refusedData()
{
    // The handset said the write failed: the tool gives the binary up, nothing is owed.
    if (stage_ == Stage::Writing)
        restart();
}

std::optional<Breach> FlashBinaryWatch::check(const Command& command)
{
    switch (stage_) {
    case Stage::Idle:
        return std::nullopt;
    case Stage::Writing:
        if (!continuesWrite(command.code))
            return afterWrite(command);
        // A fresh select at 0 once data was programmed means the earlier binary was never
        // finalized.
        if (command.code == CMD_SECTOR_SELECT && command.word12 == 0 && programmed_) {
            restart();
            return Breach{ProtocolRule::BinaryFinalize, "a new write from address 0 before the binary was finalized"};
        }
        return std::nullopt;
    case Stage::AfterFinalizeFirst:
        stage_ = Stage::Idle;
        if (command.code == CMD_IMAGE_LENGTH)
            return checkImageLength(command.word16);
        return std::nullopt; // the finalize order's own rule speaks here
    }
    return std::nullopt;
}

std::optional<Breach> FlashBinaryWatch::afterWrite(const Command& command)
{
    if (command.code == CMD_FINALIZE_FIRST) {
        stage_ = Stage::AfterFinalizeFirst;
        return std::nullopt;
    }
    // Leaving the write before any data was programmed owes no finalize, so that case passes
    // silently.
    const bool owed = programmed_;
    restart();
    if (!owed)
        return std::nullopt;
    return Breach{ProtocolRule::BinaryFinalize,
                  "code " + std::to_string(command.code) + " after a binary was written, where 13 belongs"};
}

std::optional<Breach> FlashBinaryWatch::checkImageLength(std::uint32_t length) const
{
    // With length 10, the last byte is 13, which must lie inside the last sector written. The
    // checksum word is then read at 10 / 4 * 4 = 8 and must equal the XOR of the words at 0 and 4.
    const std::uint64_t lastByte = std::uint64_t{length} + kWordSize - 1;
    const std::string told = "length " + std::to_string(length);
    if (lastByte < lastSector_.start || lastByte >= lastSector_.end())
        return Breach{ProtocolRule::ImageLength, told + " does not end in the last sector written, " +
                                                     std::to_string(lastSector_.start) + " to " +
                                                     std::to_string(lastSector_.end())};
    const std::uint64_t checksumAt = length / kWordSize * kWordSize;
    std::array<std::uint8_t, kWordSize> word{};
    flash_.read(checksumAt, word);
    if (readLe32(word, 0) != wordsXor(checksumAt))
        return Breach{ProtocolRule::ImageLength,
                      told + ": the word at " + std::to_string(checksumAt) + " is no checksum of the words before it"};
    return std::nullopt;
}

std::uint32_t FlashBinaryWatch::wordsXor(std::uint64_t end) const
{
    // Flash is read in 64 KiB pieces, a multiple of the word size, and end is itself word aligned,
    // so no word straddles two pieces.
    constexpr std::uint64_t kStep = 64 * 1024;
    std::vector<std::uint8_t> piece;
    std::uint32_t sum = 0;
    for (std::uint64_t at = 0; at < end; at += kStep) {
        piece = flash_.read(at, std::min(kStep, end - at));
        for (std::size_t i = 0; i + kWordSize <= piece.size(); i += kWordSize)
            sum ^= readLe32(piece, i);
    }
    return sum;
}

} // namespace quor
