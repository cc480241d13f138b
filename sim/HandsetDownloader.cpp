/*
 * Carries out each decoded downloader command against the simulated NOR flash, EEPROM and NAND
 * stores, and reports the status to answer and whether a response follows. execute is the entry
 * point: in strict mode it first checks the write rules and the order rules, then lets an injected
 * fault replace the command, and only then dispatches by code. Refused and faulted commands return
 * before the flash is touched. State carries across commands: the selected sector with its read
 * and write positions, an erase that advances one sector per poll, the position in the finalize
 * sequence, the binary watch, and whether a short NAND packet ended the image. restart clears all
 * of this for a fresh boot, while lostTrack only relaxes what the tool is held to.
 */
#include "sim/HandsetDownloader.h"

#include "link/Protocol.h"

#include <algorithm>

namespace quor {

namespace {

std::span<const std::uint8_t> textWithZero(const std::string& text)
{
    // The span borrows the string's storage and includes the zero that c_str() guarantees; callers
    // pass a temporary that lives until the end of the respond call.
    return {reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1};
}

} // namespace

HandsetDownloader::HandsetDownloader(const HandsetConfig& config, NorFlash& flash, EepromStore& eeprom, NandStore& nand,
                                     HandsetCounters& counters, FaultState& faults, ResponseBlock& response)
    : config_(config), flash_(flash), eeprom_(eeprom), nand_(nand), counters_(counters), faults_(faults),
      response_(response), binary_(flash)
{
}

CommandOutcome HandsetDownloader::respond(std::uint8_t status, std::uint8_t code, std::span<const std::uint8_t> payload,
                                          std::uint32_t word12, std::uint32_t word16)
{
    response_.fill(code, payload, word12, word16);
    return {status, Responds::Yes};
}

CommandOutcome HandsetDownloader::respondWithFlash(std::uint8_t status, std::uint8_t code, std::uint64_t address,
                                                   std::uint64_t length)
{
    // The part of the reserved area inside the flash is read from it, and anything past the end is
    // answered as erased: on a 32 MiB flash, 0x2000 bytes from 0x1FFF000 give 0x1000 flash bytes
    // followed by 0x1000 bytes of 0xFF.
    const auto area = response_.start(code, static_cast<std::size_t>(length));
    const std::uint64_t inside =
        address < flash_.size() ? std::min<std::uint64_t>(area.size(), flash_.size() - address) : 0;
    flash_.read(address, area.first(static_cast<std::size_t>(inside)));
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(inside), area.end(), NorFlash::kErased);
    return {status, Responds::Yes};
}

void HandsetDownloader::restart()
{
    selection_.reset();
    erase_.reset();
    finalize_ = Finalize::Idle;
    binary_.restart();
    nandImageEndedBy_.reset();
    // The alternating area-erase status starts over at 11 on every boot.
    areaErasesDone_ = 0;
}

void HandsetDownloader::lostTrack()
{
    finalize_ = Finalize::Unknown;
    binary_.lostTrack();
    // The selection itself stays, so a following read or data packet still finds its sector; only
    // the duty to finish it is dropped.
    if (selection_)
        selection_->owedToEnd = false;
}

CommandOutcome HandsetDownloader::refused(ProtocolRule rule, std::string detail, std::uint8_t status)
{
    return {status, Responds::No, Breach{rule, std::move(detail)}};
}

std::optional<Breach> HandsetDownloader::finalizeBreach(std::uint8_t code)
{
    const bool finalizing =
        code == CMD_FINALIZE_FIRST || code == CMD_IMAGE_LENGTH || code == CMD_FMS_INIT || code == CMD_FINALIZE_LAST;
    const Finalize was = finalize_;
    auto advance = [&](std::uint8_t wanted, Finalize next) -> std::optional<Breach> {
        if (code == wanted) {
            finalize_ = next;
            return std::nullopt;
        }
        // On a wrong code, a 13 starts a fresh sequence, and anything else leaves the position
        // Unknown until a 13, a 14 or a non-finalize code resets it.
        finalize_ = code == CMD_FINALIZE_FIRST ? Finalize::After13 : Finalize::Unknown;
        // advance is called only from the three After states, so `was` names 13, 12 or 18. For
        // example, an 18 right after a 13 gives "code 18 after 13, where 12 belongs" and leaves
        // the state Unknown.
        const char* after = was == Finalize::After13 ? "13" : was == Finalize::After12 ? "12" : "18";
        return Breach{ProtocolRule::FinalizeOrder, "code " + std::to_string(code) + " after " + after + ", where " +
                                                       std::to_string(wanted) + " belongs"};
    };
    switch (was) {
    case Finalize::After13:
        return advance(CMD_IMAGE_LENGTH, Finalize::After12);
    case Finalize::After12:
        return advance(CMD_FMS_INIT, Finalize::After18);
    case Finalize::After18:
        return advance(CMD_FINALIZE_LAST, Finalize::Idle);
    case Finalize::Unknown:
        // Somewhere in a sequence whose start went missing: wait for a fresh start or its end.
        if (code == CMD_FINALIZE_FIRST)
            finalize_ = Finalize::After13;
        else if (!finalizing || code == CMD_FINALIZE_LAST)
            finalize_ = Finalize::Idle;
        return std::nullopt;
    case Finalize::Idle:
        if (code == CMD_FINALIZE_FIRST)
            finalize_ = Finalize::After13;
        // In Idle, a 13 moves to After13 and an 18 passes untouched, but a 12 or a 14 is a breach
        // and the state stays Idle.
        if (code == CMD_IMAGE_LENGTH || code == CMD_FINALIZE_LAST)
            return Breach{ProtocolRule::FinalizeOrder, "code " + std::to_string(code) + " without a 13 before it"};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Breach> HandsetDownloader::writeBreach(const Command& command)
{
    if (auto unfinished = unfinishedSectorBreach(command.code))
        return unfinished;
    if (command.code == CMD_FLASH_DATA)
        return flashDataBreach(command);
    if (command.code == CMD_NAND_DATA)
        return nandDataBreach();
    return std::nullopt;
}

std::optional<Breach> HandsetDownloader::unfinishedSectorBreach(std::uint8_t code)
{
    // A data packet continues the sector, so it is never the breach here; a selection with nothing
    // owed or nothing left to write is finished.
    if (code == CMD_FLASH_DATA || !selection_ || !selection_->owedToEnd || selection_->leftToWrite() == 0)
        return std::nullopt;
    // Said once: a tool that went on regardless is not refused for ever.
    selection_->owedToEnd = false;
    return Breach{ProtocolRule::WholeSector,
                  "code " + std::to_string(code) + " with " + std::to_string(selection_->leftToWrite()) +
                      " bytes of the sector at " + std::to_string(selection_->sector.start) + " unwritten"};
}

std::optional<Breach> HandsetDownloader::flashDataBreach(const Command& command) const
{
    if (!selection_)
        return std::nullopt; // the command order's rule
    const Selection& selection = *selection_;
    if (!selection.readBack)
        return Breach{ProtocolRule::ReadBackFirst,
                      "code 9 after the select of " + std::to_string(selection.address) + " with no read-back"};
    // A packet must carry the lesser of what is left and a full payload: while more than
    // kMaxPayload is left every packet is exactly kMaxPayload bytes, and the last carries the
    // remainder.
    const std::uint64_t wanted = std::min<std::uint64_t>(selection.leftToWrite(), kMaxPayload);
    // After the oversized-read fault stretched the selection, a larger packet passes this check,
    // and programData refuses it if it runs past the sector.
    if (command.payload.size() == wanted || (selection.stretched && command.payload.size() > wanted))
        return std::nullopt;
    return Breach{ProtocolRule::FlashPacketSize, std::to_string(command.payload.size()) + " payload bytes at " +
                                                     std::to_string(selection.writePosition) + ", where " +
                                                     std::to_string(wanted) + " belong"};
}

std::optional<Breach> HandsetDownloader::nandDataBreach() const
{
    // The value is set by a NAND packet shorter than kMaxNandPayload and cleared by a 15 or a
    // restart, so any 16 between those is a breach.
    if (!nandImageEndedBy_)
        return std::nullopt;
    return Breach{ProtocolRule::NandPacketSize, "code 16 after a packet of " + std::to_string(*nandImageEndedBy_) +
                                                    " bytes ended the image, with no 15 between"};
}

std::optional<Breach> HandsetDownloader::orderBreach(const Command& command)
{
    // Both watches see every command, so that one breach does not leave the other a step behind.
    auto finalize = finalizeBreach(command.code);
    auto binary = binary_.check(command);
    // When both watches report a breach, the finalize one is returned and the binary watch's is
    // dropped.
    return finalize ? std::move(finalize) : std::move(binary);
}

void HandsetDownloader::forgetFaulted(std::uint8_t code, std::uint8_t status)
{
    // A select answered with a failure selects nothing; a data packet answered with one failed
    // the write, which the tool gives up.
    if (code == CMD_SECTOR_SELECT)
        selection_.reset();
    if (code == CMD_FLASH_DATA && status != STATUS_OK) {
        if (selection_)
            selection_->owedToEnd = false;
        binary_.refusedData();
    }
}

CommandOutcome HandsetDownloader::execute(const Command& command)
{
    const bool strict = config_.protocol.strict;
    // A refused 9 answers the flash-data failure status; every other refused command answers
    // kFailed.
    const std::uint8_t refusal = command.code == CMD_FLASH_DATA ? STATUS_FLASH_DATA_FAILED_A : kFailed;
    // A write breach returns before orderBreach runs, so for that command neither order watch
    // advances.
    if (strict)
        if (auto breach = writeBreach(command))
            return {refusal, Responds::No, std::move(breach)};
    // The order watches run in both modes so they stay in step with the commands; only strict mode
    // turns their breach into a refusal.
    if (auto breach = orderBreach(command); breach && strict)
        return {refusal, Responds::No, std::move(breach)};
    // An injected status of OK lets the command run normally; any other status replaces its work.
    if (const auto injected = faults_.injectedStatus(command.code); injected && *injected != STATUS_OK) {
        forgetFaulted(command.code, *injected);
        return faulted(command, *injected);
    }
    switch (command.code) {
    case CMD_FLASH_INFO:
        return flashInfo();
    case CMD_ERASE_ALL:
        return startEraseAll();
    case CMD_ERASE_ALL_POLL:
        return pollErase(CMD_ERASE_ALL_POLL);
    case CMD_ERASE_AREA:
        return startEraseArea(command);
    case CMD_ERASE_AREA_POLL:
        return pollErase(CMD_ERASE_AREA_POLL);
    case CMD_SECTOR_SELECT:
        return selectSector(command);
    case CMD_SECTOR_READ:
        return readSectorPiece();
    case CMD_FLASH_DATA:
        return programData(command);
    case CMD_FLASH_READ:
        return readFlash(command);
    case CMD_AREA_INFO:
        return areaInfo(command);
    case CMD_IMAGE_LENGTH:
        // The length is only recorded here, in arrival order.
        counters_.imageLengths.push_back(command.word16);
        return {STATUS_OK};
    case CMD_FINALIZE_FIRST:
    case CMD_FINALIZE_LAST:
    case CMD_FMS_INIT:
        return {STATUS_OK};
    case CMD_NAND_INIT:
        // The image is counted before it is started, so a start that fails still counts.
        ++counters_.nandImages;
        nandImageEndedBy_.reset();
        if (!nand_.startImage()) {
            ++counters_.refusals; // no file for the image: the simulator's trouble, not the tool's
            return {kFailed};
        }
        return {STATUS_OK};
    case CMD_NAND_DATA:
        return nandData(command);
    case CMD_PARAM_DATA:
        return parameterData(command);
    case CMD_NAND_INFO:
        return respond(STATUS_OK, CMD_NAND_INFO, textWithZero(nandInformationText(config_)));
    default:
        return refused(ProtocolRule::CommandCode, "code " + std::to_string(command.code));
    }
}

CommandOutcome HandsetDownloader::faulted(const Command& command, std::uint8_t status)
{
    // The tool reads a piece after every sector-read status but 1; give it an empty one so
    // the exchange stays in step.
    if (command.code == CMD_SECTOR_READ && status != kFailed)
        return respond(status, CMD_SECTOR_READ, {});
    return {status};
}

CommandOutcome HandsetDownloader::flashInfo()
{
    return respond(STATUS_OK, CMD_FLASH_INFO, textWithZero(flashInformationText(config_)));
}

CommandOutcome HandsetDownloader::startEraseAll()
{
    // Nothing is erased yet: each 3 erases one sector, from index 0 up to the last.
    erase_ = EraseRun{CMD_ERASE_ALL_POLL, 0, flash_.sectorCount() - 1};
    return {STATUS_OK};
}

CommandOutcome HandsetDownloader::startEraseArea(const Command& command)
{
    // NOR erases whole sectors; a range that does not start and end on sector bounds would
    // take more than asked, so it is refused.
    const auto first = flash_.sectorAt(command.word12);
    const auto last = flash_.sectorAt(command.word16);
    // With 128 KiB sectors from 0x20000, a range of 0x20000 to 0x5FFFF covers two whole sectors
    // and passes; ending at 0x60000 would stop inside the next sector, so it is refused.
    if (!first || !last || command.word16 < command.word12 || first->start != command.word12 ||
        last->end() != std::uint64_t{command.word16} + 1) {
        ++counters_.refusals;
        return {kFailed};
    }
    erase_ = EraseRun{CMD_ERASE_AREA_POLL, first->index, last->index};
    return {STATUS_OK};
}

std::uint8_t HandsetDownloader::areaEraseDoneStatus()
{
    switch (config_.areaEraseDone) {
    case AreaEraseDone::Status11:
        return STATUS_ERASE_DONE;
    case AreaEraseDone::Status12:
        return STATUS_AREA_ERASE_DONE;
    case AreaEraseDone::Alternate:
        break;
    }
    // With Alternate, the first area erase of a boot finishes with 11, the second with 12, and so
    // on; the count advances only when an area erase reaches its last sector.
    return areaErasesDone_++ % 2 == 0 ? STATUS_ERASE_DONE : STATUS_AREA_ERASE_DONE;
}

CommandOutcome HandsetDownloader::pollErase(std::uint8_t code)
{
    // A poll of the other kind than the running erase is refused like a poll with no erase, and
    // the running erase stays.
    if (!erase_ || erase_->pollCode != code)
        return refused(ProtocolRule::CommandOrder,
                       "code " + std::to_string(code) +
                           (code == CMD_ERASE_ALL_POLL ? " without a whole-flash erase" : " without an area erase") +
                           " running");
    // One sector is erased per poll: the default 259-sector whole-flash erase takes 259 polls, the
    // first 258 answering OK and the last answering the done status.
    const auto sector = flash_.sectorByIndex(erase_->next);
    flash_.erase(sector->start, sector->size);
    ++counters_.sectorsErased;
    if (erase_->next == erase_->last) {
        erase_.reset();
        return {code == CMD_ERASE_AREA_POLL ? areaEraseDoneStatus() : STATUS_ERASE_DONE};
    }
    ++erase_->next;
    return {STATUS_OK};
}

CommandOutcome HandsetDownloader::selectSector(const Command& command)
{
    const auto sector = flash_.sectorAt(command.word12);
    if (!sector) {
        selection_.reset();
        ++counters_.refusals;
        return {kFailed};
    }
    // A new select replaces any earlier selection and what it owed; reading and writing both start
    // at the selected address, which may lie inside the sector, and the read runs to the sector's
    // end.
    selection_ = Selection{command.word12, *sector, command.word12, sector->end(), command.word12};
    binary_.selected(command.word12, *sector);
    return {STATUS_OK};
}

CommandOutcome HandsetDownloader::readSectorPiece()
{
    if (!selection_)
        return refused(ProtocolRule::CommandOrder, "code 8 without a sector selected");
    Selection& selection = *selection_;
    // The oversized fault lengthens only the current pass of the read by the largest sector size;
    // the end is reset when that pass finishes.
    switch (faults_.sectorReadNow()) {
    case SectorReadFault::Empty:
        return respond(STATUS_OK, CMD_SECTOR_READ, {});
    case SectorReadFault::Oversized:
        selection.readEnd += config_.maxSectorSize();
        selection.stretched = true;
        break;
    case SectorReadFault::None:
        break;
    }
    // Each piece is at most kMaxPayload bytes; pieces before the last answer the more-pieces
    // status, and the last answers OK.
    const std::uint64_t length = std::min<std::uint64_t>(selection.readEnd - selection.readPosition, kMaxPayload);
    const std::uint64_t from = selection.readPosition;
    selection.readPosition += length;
    if (selection.readPosition < selection.readEnd)
        return respondWithFlash(STATUS_MORE_PIECES, CMD_SECTOR_READ, from, length);
    ++counters_.sectorsRead;
    selection.readBack = true;
    // Another read of the same selection starts over.
    selection.readPosition = selection.address;
    selection.readEnd = selection.sector.end();
    return respondWithFlash(STATUS_OK, CMD_SECTOR_READ, from, length);
}

CommandOutcome HandsetDownloader::programData(const Command& command)
{
    if (!selection_)
        return refused(ProtocolRule::CommandOrder, "code 9 without a sector selected", STATUS_FLASH_DATA_FAILED_A);
    Selection& selection = *selection_;
    // The sector is erased from the selected address to its end on the first packet rather than at
    // the select, so a select that is only read back never changes the flash; this is also when
    // the sector counts as programmed.
    if (selection.erasePending) {
        flash_.erase(selection.address, selection.sector.end() - selection.address);
        selection.erasePending = false;
        ++counters_.sectorsProgrammed;
    }
    // The erase done just above stays even when this first packet is refused; no bytes are
    // written.
    if (command.payload.size() > selection.leftToWrite()) {
        ++counters_.refusals;
        selection.owedToEnd = false;
        binary_.refusedData();
        return {STATUS_FLASH_DATA_FAILED_A};
    }
    flash_.program(selection.writePosition, command.payload);
    selection.writePosition += command.payload.size();
    // Any accepted packet leaves the rest of the sector owed, even one that filled it;
    // unfinishedSectorBreach then finds nothing left and passes.
    selection.owedToEnd = true;
    binary_.programmed();
    return {STATUS_OK};
}

CommandOutcome HandsetDownloader::readFlash(const Command& command)
{
    const std::uint32_t count = command.word16;
    if (!flash_.contains(command.word12, count)) {
        ++counters_.refusals;
        return {kFailed};
    }
    std::uint32_t answered = count;
    // The short-read fault drops 768 bytes, or a single byte when the read is 768 bytes or fewer:
    // a 4096-byte read answers 3328 bytes, and a 512-byte read answers 511.
    if (faults_.shortFlashReadNow())
        answered = count > HandsetFaults::kShortReadMissing ? count - HandsetFaults::kShortReadMissing : count - 1;
    return respondWithFlash(STATUS_OK, CMD_FLASH_READ, command.word12, answered);
}

CommandOutcome HandsetDownloader::areaInfo(const Command& command)
{
    const FlashArea area = config_.area(command.byte9);
    // byte9 picks the area; an index without an entry answers start 0 and size 0.
    return respond(STATUS_OK, CMD_AREA_INFO, {}, area.start, area.size);
}

CommandOutcome HandsetDownloader::nandData(const Command& command)
{
    // With no image in the NAND store, a 16 is an order breach.
    if (nand_.imageCount() == 0)
        return refused(ProtocolRule::CommandOrder, "code 16 without a NAND image started");
    if (!nand_.append(command.payload)) {
        ++counters_.refusals;
        return {kFailed};
    }
    counters_.nandBytes += command.payload.size();
    // A packet shorter than a full NAND payload ends the image, so any further 16 before a 15 is
    // refused in strict mode.
    if (command.payload.size() < kMaxNandPayload)
        nandImageEndedBy_ = command.payload.size();
    return {STATUS_OK};
}

CommandOutcome HandsetDownloader::parameterData(const Command& command)
{
    EepromParameter parameter;
    if (!decodeParameterPacket(command.payload, parameter))
        return refused(ProtocolRule::ParameterPacket, bytesAt(command.payload, 0, command.payload.size()));
    eeprom_.store(std::move(parameter));
    ++counters_.parametersStored;
    return {STATUS_OK};
}

} // namespace quor
