#pragma once
// The simulated handset: a strict, observable peer for everything the tool says over USB.
//
// Attach it with SimulatorBus (in-process UsbBus) or serve it with quor-handset-sim. The
// model answers the three link operations of a session:
//   control(): the 10-byte control request; kind 0 announces a transfer, kind 2 a chunk of a
//              large image, kind 1 ends the transfer and answers its result;
//   write():   bytes on the OUT pipe (PIPE01);
//   read():    one queued 32800-byte response from the IN pipe (PIPE00); with nothing
//              queued the read fails at once, as a timed-out bulk read would.
//
// Life of a session: plugIn() puts the handset in boot state. The first transfer is the
// bootstrap (any non-empty bytes that are not one whole command), the second the downloader
// (announced with chunks exactly when it is over 0x8000 bytes), each followed by its quiet
// pause. From then on every transfer is one command frame or data packet, and the answer to
// its kind-1 request is the command's status. unplug() (the tool closing the link) ends the
// session: a stalled call returns, later calls fail, and the state folder (if any) is written.
//
// Violations. Every rule of sim/ProtocolRules.h that the handset can observe is checked (in
// strict mode, the default, all of them). A breach is refused as a handset refuses: status 1
// to the control request or transfer (15, the failed flash write, for a command 9 data
// packet), a failed write for bytes outside a transfer, a failed read
// when no response is owed. It is recorded as a ProtocolViolation (rule, where, the bytes at
// fault) in the session's counters, in violations() and through the listener, and counted in
// HandsetCounters::refusals. Refusals that are no breach of the tool (an address outside the
// flash, a full NAND) are only counted. Per-command rules: HandsetDownloader.
//
// Thread-safety: every member may be called from any thread. One thread drives a session
// while others read counters() or call unplug(); unplug() releases a stalled or pacing call
// promptly (it returns false).
//
// The whole behaviour, the state folder, handset.ini and the faults: docs/handset-simulator.md.

#include "sim/BootSequence.h"
#include "sim/EepromStore.h"
#include "sim/HandsetConfig.h"
#include "sim/HandsetCounters.h"
#include "sim/HandsetDownloader.h"
#include "sim/HandsetFaults.h"
#include "sim/HandsetSession.h"
#include "sim/HandsetStateFolder.h"
#include "sim/Handshake.h"
#include "sim/LinkPacer.h"
#include "sim/NandStore.h"
#include "sim/NorFlash.h"
#include "sim/ProtocolRules.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor {

class HandsetModel {
public:
    using SessionId = HandsetSession::Id; // 0 is never a session
    using Clock = std::chrono::steady_clock;

    static constexpr std::uint8_t kFailed = HandsetDownloader::kFailed;

    // A handset without a state folder. The configuration must pass HandsetConfig::problem()
    // (std::invalid_argument otherwise).
    explicit HandsetModel(HandsetConfig config = HandsetConfig::defaults());
    // A handset whose flash and EEPROM live in a state folder: loaded now, written back at
    // every unplug and by saveState(). std::runtime_error when the folder cannot be loaded.
    HandsetModel(HandsetConfig config, std::filesystem::path stateFolder);
    ~HandsetModel();

    HandsetModel(const HandsetModel&) = delete;
    HandsetModel& operator=(const HandsetModel&) = delete;

    // --- The link side -------------------------------------------------------------------

    // A fresh plug-in in boot state, ending any earlier session; 0 once the handset has
    // dropped off (disconnect fault) or after shutdown().
    SessionId plugIn();
    // Ends the session if it is the current one; harmless otherwise and when repeated.
    void unplug(SessionId session);
    // False once the handset has dropped off or was shut down: it is no longer listed.
    bool present() const;

    // The three operations. False when the call itself fails (session over, handset gone,
    // stalled call released by unplug); `status`, `written`, `got` are then as the
    // UsbChannel contract says. `issued` is when the host made the call, for carriers that
    // take time of their own to bring it (a socket): the link's latency runs from there, but
    // never from earlier than one latency before the call arrived (a clock that is not ours
    // does not make the link instant). Without it the latency runs from the call's arrival.
    bool control(SessionId session, std::span<const std::uint8_t, 10> block, std::uint8_t& status,
                 std::optional<Clock::time_point> issued = std::nullopt);
    bool write(SessionId session, std::span<const std::uint8_t> bytes, std::size_t& written,
               std::optional<Clock::time_point> issued = std::nullopt);
    bool read(SessionId session, std::span<std::uint8_t> buffer, std::size_t& got,
              std::optional<Clock::time_point> issued = std::nullopt);

    // For carriers whose IN transfers wait for data (a USB device's IN endpoint): whether a
    // response is queued, so that asking is no read.
    bool responseQueued(SessionId session) const;
    // For carriers that see more of the exchange than the three operations (the control
    // request's two stages): records a breach the carrier refused itself.
    void reportViolation(SessionId session, Breach breach, std::string where);

    // Ends the current session for good (program exit): stalled calls return, plugIn fails.
    void shutdown();

    // --- Observation (snapshots) ---------------------------------------------------------

    HandsetCounters counters() const; // of the current or last session
    // Every violation since the handset was built, across sessions (the first
    // kMaxKeptViolations of them; each session's counters list their own).
    std::vector<ProtocolViolation> violations() const;
    static constexpr std::size_t kMaxKeptViolations = 10 * HandsetCounters::kMaxListedViolations;
    // Called for each violation as it is recorded, with the handset's lock held: it must not
    // call back into the handset.
    using ViolationListener = std::function<void(const ProtocolViolation&)>;
    void setViolationListener(ViolationListener listener);
    BootStage bootStage() const;
    bool sessionOpen() const;
    const HandsetConfig& config() const { return config_; }
    std::vector<std::uint8_t> flash(std::uint64_t address, std::uint64_t length) const;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters() const;
    std::vector<std::vector<std::uint8_t>> nandImages() const; // of the current or last session

    // --- Set-up --------------------------------------------------------------------------

    // Puts bytes into the flash as they are (no NOR rules). False when outside the flash.
    bool loadFlash(std::uint64_t address, std::span<const std::uint8_t> bytes);
    // Arms a new fault plan; its countdowns start now. Also brings back a dropped handset.
    void setFaults(HandsetFaults faults);
    // Writes the state folder now. Empty when fine or when there is no folder.
    std::string saveState();
    std::optional<std::filesystem::path> stateFolder() const;
    // The last problem met while writing the state folder at an unplug, if any.
    std::string lastSaveProblem() const;

private:
    void endSession(); // mutex held
    // Records a breach (mutex held).
    void violate(Breach breach, const SessionPlace& where);
    void violate(Breach breach, std::string where);
    // Refuses a control request or transfer that broke a rule: nothing of it is kept.
    std::uint8_t refuseRequest(Breach breach, const SessionPlace& where);
    // The answer to a control request; nullopt when the call stalls and was released.
    std::optional<std::uint8_t> answerControl(std::unique_lock<std::mutex>& lock, SessionId session,
                                              std::span<const std::uint8_t, 10> block, Clock::time_point arrived);
    std::uint8_t announce(std::uint16_t count, const SessionPlace& where);
    std::uint8_t announceChunk(std::uint16_t count, const SessionPlace& where);
    // Kind 1; nullopt when the call stalls and was released.
    std::optional<std::uint8_t> finishTransfer(std::unique_lock<std::mutex>& lock, SessionId session,
                                               std::uint16_t count, const SessionPlace& request);
    std::uint8_t acceptBootImage(const Transfer& transfer, const SessionPlace& where);
    std::optional<std::uint8_t> runCommand(std::unique_lock<std::mutex>& lock, SessionId session,
                                           const Transfer& transfer, SessionPlace where);
    void queueResponse();
    std::string saveLocked();

    const HandsetConfig config_;
    std::optional<HandsetStateFolder> folder_;

    mutable std::mutex mutex_;
    HandsetSession session_;
    LinkPacer pacer_;
    BootSequence boot_;
    NorFlash flash_;
    EepromStore eeprom_;
    NandStore nand_;
    HandsetCounters counters_;
    FaultState faults_;
    Handshake handshake_;
    // The one response the IN pipe can be owed: a command's response is read (or discarded)
    // before the next command, so one block, reused, holds them all.
    ResponseBlock response_;
    bool responseQueued_ = false;
    HandsetDownloader downloader_;
    std::uint8_t responseCode_ = 0;    // of the command whose response is queued
    std::uint64_t controlNumber_ = 0;  // per session, from 1
    std::uint64_t transferNumber_ = 0; // announcements taken, per session, from 1
    std::uint64_t readNumber_ = 0;
    std::vector<ProtocolViolation> violations_; // all sessions
    ViolationListener listener_;
    std::string saveProblem_;
};

// Builds a handset from a state folder: handset.ini (if any) over the defaults, then the
// flash and EEPROM of the folder. nullptr with `problem` set when either fails.
std::shared_ptr<HandsetModel> makeHandsetFromStateFolder(const std::filesystem::path& folder, std::string& problem);

} // namespace quor
