#pragma once
// The downloader program as it runs on the handset after boot: it carries out one decoded
// command at a time against the flash, the EEPROM and the NAND, and says what to answer.

#include "sim/CommandFrame.h"
#include "sim/EepromStore.h"
#include "sim/FlashBinaryWatch.h"
#include "sim/HandsetConfig.h"
#include "sim/HandsetCounters.h"
#include "sim/HandsetFaults.h"
#include "sim/NandStore.h"
#include "sim/NorFlash.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quor {

enum class Responds : bool { No, Yes };

struct CommandOutcome {
    CommandOutcome(std::uint8_t status, Responds responds = Responds::No, std::optional<Breach> breach = std::nullopt)
        : status(status), responds(responds == Responds::Yes), breach(std::move(breach))
    {
    }

    std::uint8_t status = 0;
    bool responds = false;        // the response block holds a response for the IN pipe
    std::optional<Breach> breach; // the command broke a rule and was refused
};

class HandsetDownloader {
public:
    // Everything is borrowed and must outlive the downloader; the model owns it all. A command
    // that answers with a response writes it into `response`.
    HandsetDownloader(const HandsetConfig& config, NorFlash& flash, EepromStore& eeprom, NandStore& nand,
                      HandsetCounters& counters, FaultState& faults, ResponseBlock& response);

    CommandOutcome execute(const Command& command);
    // A fresh boot: no sector selected, no erase running, no finalize sequence under way.
    void restart();
    // A transfer the handset did not take (not ready, resend, refused): the tool may have
    // given up on a finalize command, a sector or a binary, so what it would owe next (the
    // finalize order, the rest of the sector, the finalize after a binary) is not held
    // against it.
    void lostTrack();

    static constexpr std::uint8_t kFailed = 1; // the generic failure status

private:
    struct Selection {
        std::uint32_t address = 0;
        FlashSector sector;
        std::uint64_t readPosition = 0;
        std::uint64_t readEnd = 0;
        std::uint64_t writePosition = 0;
        bool erasePending = true;
        bool readBack = false;  // a read of it ran to its last piece
        bool stretched = false; // a read ran past the sector's end (a fault): data past it is no breach
        bool owedToEnd = false; // data began: the rest of the sector comes before any other command

        std::uint64_t leftToWrite() const { return sector.end() - writePosition; }
    };
    struct EraseRun {
        std::uint8_t pollCode = 0;
        std::uint32_t next = 0; // sector index
        std::uint32_t last = 0;
    };
    // Where a finalize sequence 13, 12, 18, 14 stands; Unknown after a transfer went missing.
    enum class Finalize { Idle, After13, After12, After18, Unknown };

    std::optional<Breach> finalizeBreach(std::uint8_t code);
    // The strict rules of writing: the breach of a command that arrives now, if any.
    std::optional<Breach> writeBreach(const Command& command);
    std::optional<Breach> unfinishedSectorBreach(std::uint8_t code);
    std::optional<Breach> flashDataBreach(const Command& command) const;
    std::optional<Breach> nandDataBreach() const;
    std::optional<Breach> orderBreach(const Command& command);
    // What the handset does with a command it refuses with an injected status.
    void forgetFaulted(std::uint8_t code, std::uint8_t status);
    std::uint8_t areaEraseDoneStatus();
    static CommandOutcome refused(ProtocolRule rule, std::string detail, std::uint8_t status = kFailed);

    CommandOutcome faulted(const Command& command, std::uint8_t status);
    CommandOutcome flashInfo();
    CommandOutcome startEraseAll();
    CommandOutcome startEraseArea(const Command& command);
    CommandOutcome pollErase(std::uint8_t code);
    CommandOutcome selectSector(const Command& command);
    CommandOutcome readSectorPiece();
    CommandOutcome programData(const Command& command);
    CommandOutcome readFlash(const Command& command);
    CommandOutcome areaInfo(const Command& command);
    CommandOutcome nandData(const Command& command);
    CommandOutcome parameterData(const Command& command);
    CommandOutcome respond(std::uint8_t status, std::uint8_t code, std::span<const std::uint8_t> payload,
                           std::uint32_t word12 = 0, std::uint32_t word16 = 0);
    // A response of flash bytes from the address on, erased bytes past the flash's end.
    CommandOutcome respondWithFlash(std::uint8_t status, std::uint8_t code, std::uint64_t address,
                                    std::uint64_t length);

    const HandsetConfig& config_;
    NorFlash& flash_;
    EepromStore& eeprom_;
    NandStore& nand_;
    HandsetCounters& counters_;
    FaultState& faults_;
    ResponseBlock& response_;
    std::optional<Selection> selection_;
    std::optional<EraseRun> erase_;
    Finalize finalize_ = Finalize::Idle;
    FlashBinaryWatch binary_;
    // The NAND image's last packet was shorter than a full one: the image is complete.
    std::optional<std::size_t> nandImageEndedBy_;
    std::uint64_t areaErasesDone_ = 0;
};

} // namespace quor
