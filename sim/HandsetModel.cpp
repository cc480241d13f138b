/*
 * Implements the simulated handset. Each public call takes the one mutex, checks that its session
 * is still live, hands the work to the parts built from the configuration (boot sequence,
 * handshake, downloader, stores and faults), then waits on the pacer for the link's deadline. A
 * kind-1 control request is where a finished transfer becomes a boot image or a command. A command
 * that responds queues the single response block, which the next read takes. Breaches pass through
 * violate(), which counts and lists them. Ending a session writes the state folder when there is
 * one.
 */
#include "sim/HandsetModel.h"

#include "base/ByteOrder.h"
#include "link/Protocol.h"
#include "sim/CommandFrame.h"

#include <algorithm>
#include <stdexcept>

namespace quor {

namespace {

// Returns the configuration unchanged when it has no problem, and throws otherwise.
HandsetConfig checked(HandsetConfig config)
{
    if (auto problem = config.problem(); !problem.empty())
        throw std::invalid_argument("handset configuration: " + problem);
    return config;
}

} // namespace

// Members are built in declaration order, not this list's order. config_ is declared first, so the
// other members that take parts of it see a checked configuration. downloader_ is declared after
// the flash, EEPROM, NAND, counters, faults and response block it is handed.
HandsetModel::HandsetModel(HandsetConfig config)
    : config_(checked(std::move(config))), pacer_(config_.timing), boot_(config_.protocol), flash_(config_.regions),
      nand_(config_.nandSize), faults_(config_.faults), handshake_(config_.protocol),
      downloader_(config_, flash_, eeprom_, nand_, counters_, faults_, response_)
{
}

// Delegating first means a bad configuration throws before the folder is touched. The load then
// fills the stores that are already built.
HandsetModel::HandsetModel(HandsetConfig config, std::filesystem::path stateFolder) : HandsetModel(std::move(config))
{
    folder_.emplace(std::move(stateFolder));
    if (auto problem = folder_->load(flash_, eeprom_, nand_); !problem.empty())
        throw std::runtime_error(problem);
}

HandsetModel::~HandsetModel()
{
    // Ends an open session, so its folder is written and waiting calls are woken, then marks the
    // handset gone.
    shutdown();
}

// --- Sessions ------------------------------------------------------------------------------

HandsetModel::SessionId HandsetModel::plugIn()
{
    std::lock_guard lock(mutex_);
    // Gives 0 while the handset has dropped off or after shutdown. Otherwise an open session is
    // ended, and saved, before the new one starts.
    if (!session_.present())
        return 0;
    if (session_.open())
        endSession();
    const SessionId session = session_.begin();
    boot_.restart();
    // Numbering restarts, so the places named in each session's violations count from 1.
    // violations_ is kept across sessions.
    controlNumber_ = transferNumber_ = readNumber_ = 0;
    handshake_.reset();
    responseQueued_ = false;
    downloader_.restart();
    // NAND contents and counters last one session; nandImages() and counters() show the last
    // session's until the next plug-in.
    nand_.clear();
    counters_ = HandsetCounters{};
    return session;
}

void HandsetModel::unplug(SessionId session)
{
    std::lock_guard lock(mutex_);
    // A stale or repeated id matches nothing, so the call does nothing.
    if (session_.isCurrent(session))
        endSession();
}

void HandsetModel::endSession()
{
    // Waking stalled and pacing calls comes first. The half-done handshake and any unread response
    // are forgotten. The save result replaces saveProblem_, so a good save clears an older
    // problem.
    session_.end();
    handshake_.reset();
    responseQueued_ = false;
    if (folder_)
        saveProblem_ = saveLocked();
}

void HandsetModel::shutdown()
{
    std::lock_guard lock(mutex_);
    // Ending first writes the folder. After shutDown() plugIn() returns 0 and setFaults() cannot
    // bring the handset back.
    if (session_.open())
        endSession();
    session_.shutDown();
}

bool HandsetModel::present() const
{
    std::lock_guard lock(mutex_);
    return session_.present();
}

// --- Violations ----------------------------------------------------------------------------

void HandsetModel::violate(Breach breach, const SessionPlace& where)
{
    violate(std::move(breach), where.text());
}

void HandsetModel::violate(Breach breach, std::string where)
{
    // Every breach counts as a refusal. Once the session's list holds kMaxListedViolations,
    // further breaches are only counted in violationsUnlisted and reach neither violations_ nor
    // the listener.
    ++counters_.refusals;
    if (counters_.violations.size() >= HandsetCounters::kMaxListedViolations) {
        ++counters_.violationsUnlisted;
        return;
    }
    ProtocolViolation violation{breach.rule, std::move(where), std::move(breach.detail)};
    // The cross-session list stops growing at kMaxKeptViolations. The listener is given the entry
    // just added to the session's counters.
    if (violations_.size() < kMaxKeptViolations)
        violations_.push_back(violation);
    counters_.violations.push_back(std::move(violation));
    if (listener_)
        listener_(counters_.violations.back());
}

std::uint8_t HandsetModel::refuseRequest(Breach breach, const SessionPlace& where)
{
    // Records the breach, restarts the handshake and tells the downloader it lost track, so the
    // tool must begin again with an announcement.
    violate(std::move(breach), where);
    handshake_.reset();
    downloader_.lostTrack();
    return kFailed;
}

void HandsetModel::reportViolation(SessionId session, Breach breach, std::string where)
{
    std::lock_guard lock(mutex_);
    // Breaches reported for an ended session, or while the handset is gone, are dropped.
    if (session_.live(session))
        violate(std::move(breach), std::move(where));
}

std::vector<ProtocolViolation> HandsetModel::violations() const
{
    std::lock_guard lock(mutex_);
    return violations_;
}

void HandsetModel::setViolationListener(ViolationListener listener)
{
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// --- The three operations ------------------------------------------------------------------

bool HandsetModel::control(SessionId session, std::span<const std::uint8_t, 10> block, std::uint8_t& status,
                           std::optional<Clock::time_point> issued)
{
    // The link's latency runs from when the request was issued (or arrived), the boot pauses
    // from its arrival: the handset's own work overlaps the link's time, and the call returns
    // at the deadline.
    const auto arrived = Clock::now();
    std::unique_lock lock(mutex_);
    if (!session_.live(session))
        return false;
    // The deadline is fixed before the answer is worked out, so the handset's own work runs inside
    // the link time rather than after it.
    const auto deadline = pacer_.controlDeadline(arrived, issued);
    const std::optional<std::uint8_t> answer = answerControl(lock, session, block, arrived);
    // nullopt is a stall released by the session's end. A false waitUntil fails the call too. In
    // both cases `status` is left unwritten.
    if (!answer || !pacer_.waitUntil(lock, session_, session, deadline))
        return false;
    status = *answer;
    return true;
}

std::optional<std::uint8_t> HandsetModel::answerControl(std::unique_lock<std::mutex>& lock, SessionId session,
                                                        std::span<const std::uint8_t, 10> block,
                                                        Clock::time_point arrived)
{
    // Every request is counted, malformed ones included. Counts by kind exist only for blocks that
    // parse.
    ++counters_.controlRequests;
    SessionPlace where{SessionPlace::Kind::ControlRequest, ++controlNumber_};
    const ParsedControl parsed = parseControlBlock(block);
    if (!parsed.request)
        return refuseRequest(*parsed.breach, where);
    const ControlBlock request = *parsed.request;
    ++counters_.controlRequestsByKind[request.kind];
    where.detail = request.kind;
    // Any request arriving during the boot sequence's quiet pause is refused before its kind is
    // looked at.
    if (auto early = boot_.pauseBreach(arrived))
        return refuseRequest(std::move(*early), where);
    switch (request.kind) {
    case CONTROL_KIND_SEND:
        return announce(request.count, where);
    case CONTROL_KIND_CHUNK:
        return announceChunk(request.count, where);
    default:
        // The default branch is the finishing request (kind 1), which may stall and so needs the
        // lock and session.
        return finishTransfer(lock, session, request.count, where);
    }
}

bool HandsetModel::write(SessionId session, std::span<const std::uint8_t> bytes, std::size_t& written,
                         std::optional<Clock::time_point> issued)
{
    const auto arrived = Clock::now();
    std::unique_lock lock(mutex_);
    written = 0;
    if (!session_.live(session))
        return false;
    // Bytes sent before any announcement are not taken: `written` stays 0 and the call fails. The
    // place carries the last transfer number.
    if (!handshake_.transferAnnounced()) {
        violate(Breach{ProtocolRule::BytesWithoutTransfer, std::to_string(bytes.size()) + " bytes"},
                SessionPlace{SessionPlace::Kind::Write, 0, -1, transferNumber_});
        return false;
    }
    // The disconnect fault can cut the bytes short. Only `allowed` of them reach the handshake and
    // count as sent.
    const std::uint64_t allowed = faults_.bytesBeforeDisconnect(bytes.size());
    const Handshake::Received received = handshake_.receive(bytes.first(allowed));
    // The call still succeeds after a handshake breach. The spoiled transfer is refused at its
    // kind-1 request without being named a second time.
    if (received.breach)
        violate(*received.breach, SessionPlace{SessionPlace::Kind::Transfer, transferNumber_});
    faults_.countBytesOut(allowed);
    counters_.bytesOut += allowed;
    written = allowed;
    // The handset leaves the bus, so plugIn() returns 0 until setFaults(). Example: if 40 of 100
    // bytes are allowed, `written` is 40 and the call fails because 40 != 100.
    if (faults_.disconnectReached()) {
        session_.dropOff();
        endSession();
        return allowed == bytes.size();
    }
    return pacer_.waitUntil(lock, session_, session, pacer_.writeDeadline(arrived, issued, allowed));
}

bool HandsetModel::read(SessionId session, std::span<std::uint8_t> buffer, std::size_t& got,
                        std::optional<Clock::time_point> issued)
{
    const auto arrived = Clock::now();
    std::unique_lock lock(mutex_);
    got = 0;
    if (!session_.live(session))
        return false;
    // Counts every read of the session, failed ones included, to name its place.
    ++readNumber_;
    if (!responseQueued_) {
        // With nothing owed the read fails at once; only strict mode records it as a breach.
        if (config_.protocol.strict)
            violate(Breach{ProtocolRule::ReadWithoutResponse, "no response owed"},
                    SessionPlace{SessionPlace::Kind::Read, readNumber_, -1, transferNumber_});
        return false;
    }
    responseQueued_ = false;
    const auto response = response_.bytes();
    // A buffer too small for the block is a failed bulk read; the block is lost with it.
    if (buffer.size() < response.size())
        return false;
    // The bytes are copied and counted as sent before pacing, but `got` is set only once pacing
    // completes. A read released by unplug fails with the buffer already filled.
    std::copy(response.begin(), response.end(), buffer.begin());
    counters_.bytesIn += response.size();
    if (!pacer_.waitUntil(lock, session_, session, pacer_.readDeadline(arrived, issued, response.size())))
        return false;
    got = response.size();
    return true;
}

bool HandsetModel::responseQueued(SessionId session) const
{
    std::lock_guard lock(mutex_);
    // Lets a carrier ask without read()'s side effects: no read number and no strict breach.
    return session_.live(session) && responseQueued_;
}

// --- Handshake -----------------------------------------------------------------------------

std::uint8_t HandsetModel::announce(std::uint16_t count, const SessionPlace& where)
{
    // The not-ready fault drops any half-done transfer without recording a violation or counting a
    // refusal.
    if (faults_.notReadyNow()) {
        handshake_.reset();
        downloader_.lostTrack();
        return STATUS_NOT_READY;
    }
    if (auto breach = handshake_.announce(count))
        return refuseRequest(std::move(*breach), where);
    // The number of the announcement just taken, 1 for the first, used to name the transfer in
    // later violations.
    ++transferNumber_;
    return STATUS_OK;
}

std::uint8_t HandsetModel::announceChunk(std::uint16_t count, const SessionPlace& where)
{
    // The boot sequence vets chunks before the handshake sees them.
    if (auto breach = boot_.chunkBreach())
        return refuseRequest(std::move(*breach), where);
    if (auto breach = handshake_.announceChunk(count))
        return refuseRequest(std::move(*breach), where);
    return STATUS_OK;
}

std::optional<std::uint8_t> HandsetModel::finishTransfer(std::unique_lock<std::mutex>& lock, SessionId session,
                                                         std::uint16_t count, const SessionPlace& request)
{
    // Read before finish() runs, to choose where a breach is named: the transfer if one was
    // announced, else this control request.
    const bool announced = handshake_.transferAnnounced();
    const SessionPlace where{SessionPlace::Kind::Transfer, transferNumber_};
    Handshake::Finished finished = handshake_.finish(count);
    if (!finished.transfer) {
        if (finished.breach)
            violate(std::move(*finished.breach), announced ? where : request);
        else
            ++counters_.refusals; // spoiled: named when it happened
        downloader_.lostTrack();
        // In boot state any failed finish answers kFailed. Once booted, the status comes from the
        // partial bytes through refusalStatus().
        return boot_.booted() ? refusalStatus(finished.partial) : kFailed;
    }
    // The stall fault holds the call, with the lock released while waiting, until the session
    // ends. nullopt then fails control().
    if (faults_.stallTransferNow()) {
        session_.waitForEnd(lock, session);
        return std::nullopt;
    }
    // The resend fault asks for the same transfer again. A chunked one is rearmed for its byte
    // count, and counters_.transfers is not raised.
    if (faults_.resendNow()) {
        ++counters_.resends;
        if (finished.transfer->chunked)
            handshake_.rearmChunks(finished.transfer->bytes.size());
        downloader_.lostTrack();
        return STATUS_RESEND;
    }
    ++counters_.transfers;
    // Until boot completes, every transfer feeds the boot sequence; after that each one is a
    // command.
    if (!boot_.booted())
        return acceptBootImage(*finished.transfer, where);
    return runCommand(lock, session, *finished.transfer, where);
}

std::uint8_t HandsetModel::acceptBootImage(const Transfer& transfer, const SessionPlace& where)
{
    if (auto breach = boot_.accept(transfer)) {
        violate(std::move(*breach), where);
        return kFailed;
    }
    return STATUS_OK;
}

std::optional<std::uint8_t> HandsetModel::runCommand(std::unique_lock<std::mutex>& lock, SessionId session,
                                                     const Transfer& transfer, SessionPlace where)
{
    const DecodedCommand decoded = decodeCommand(transfer.bytes, config_.protocol.strict);
    // The code is attached whenever the bytes look like a frame, even if decoding fails, so the
    // violation names the command.
    if (looksLikeCommand(transfer.bytes))
        where.detail = transfer.bytes[kFrameCodeOffset];
    if (!decoded.command) {
        violate(*decoded.breach, where);
        downloader_.lostTrack();
        return refusalStatus(transfer.bytes);
    }
    const Command& command = *decoded.command;
    ++counters_.commands[command.code];
    if (faults_.stallCommandNow()) {
        session_.waitForEnd(lock, session);
        return std::nullopt;
    }
    // A response belongs to the command before it; one left unread is stale now. The handset
    // queues one only where the tool reads it, so a strict one holds it against the tool.
    if (responseQueued_) {
        const std::string unread = "1 response(s) of command " + std::to_string(responseCode_) + " unread";
        ++counters_.responsesDiscarded;
        responseQueued_ = false;
        if (config_.protocol.strict) {
            violate(Breach{ProtocolRule::ResponseNotRead, unread}, where);
            // In strict mode the new command is refused and not run. Otherwise the stale response
            // is dropped and the command goes ahead. Both cases count one discard.
            return refusalStatus(transfer.bytes);
        }
    }
    // The downloader may record a breach and still give its own status. Only a responding command
    // queues, reusing response_ after any stale one has been cleared above.
    CommandOutcome outcome = downloader_.execute(command);
    if (outcome.breach)
        violate(std::move(*outcome.breach), where);
    if (outcome.responds) {
        responseCode_ = command.code;
        queueResponse();
    }
    return outcome.status;
}

void HandsetModel::queueResponse()
{
    // The fault overwrites the length field inside the block already written, so the next read
    // delivers a length of kOversizedLength.
    if (faults_.oversizedResponseNow())
        writeLe32(response_.bytes(), kResponseLengthOffset, HandsetFaults::kOversizedLength);
    ++counters_.responsesQueued;
    responseQueued_ = true;
}

// --- Observation and set-up ----------------------------------------------------------------

HandsetCounters HandsetModel::counters() const
{
    // Observers return copies taken under the lock, so callers never hold references into state a
    // session thread keeps changing.
    std::lock_guard lock(mutex_);
    return counters_;
}

BootStage HandsetModel::bootStage() const
{
    std::lock_guard lock(mutex_);
    return boot_.stage();
}

bool HandsetModel::sessionOpen() const
{
    std::lock_guard lock(mutex_);
    return session_.open();
}

std::vector<std::uint8_t> HandsetModel::flash(std::uint64_t address, std::uint64_t length) const
{
    std::lock_guard lock(mutex_);
    return flash_.read(address, length);
}

std::map<std::uint16_t, std::vector<std::uint8_t>> HandsetModel::parameters() const
{
    std::lock_guard lock(mutex_);
    return eeprom_.parameters();
}

std::vector<std::vector<std::uint8_t>> HandsetModel::nandImages() const
{
    std::lock_guard lock(mutex_);
    return nand_.images();
}

bool HandsetModel::loadFlash(std::uint64_t address, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    return flash_.load(address, bytes);
}

void HandsetModel::setFaults(HandsetFaults faults)
{
    std::lock_guard lock(mutex_);
    // A fresh FaultState restarts every countdown. bringBack() clears only the drop-off, so a
    // shut-down handset stays gone.
    faults_ = FaultState(std::move(faults));
    session_.bringBack();
}

std::string HandsetModel::saveState()
{
    std::lock_guard lock(mutex_);
    return folder_ ? saveLocked() : std::string();
}

std::string HandsetModel::saveLocked()
{
    // A folder error is reported first; the flash's store problem is returned only when the folder
    // wrote fine.
    std::string problem = folder_->save(eeprom_, nand_, counters_);
    // The flash went to its file as it was written; a change that did not is told here.
    if (problem.empty())
        problem = flash_.storeProblem();
    return problem;
}

std::optional<std::filesystem::path> HandsetModel::stateFolder() const
{
    // Read without the lock: folder_ is set only in the constructor.
    if (!folder_)
        return std::nullopt;
    return folder_->path();
}

std::string HandsetModel::lastSaveProblem() const
{
    std::lock_guard lock(mutex_);
    return saveProblem_;
}

std::shared_ptr<HandsetModel> makeHandsetFromStateFolder(const std::filesystem::path& folder, std::string& problem)
{
    HandsetConfig config = HandsetConfig::defaults();
    // handset.ini problems return before anything is built. Constructor exceptions, from a bad
    // configuration or an unloadable folder, become `problem` below.
    problem = HandsetStateFolder(folder).readConfig(config);
    if (!problem.empty())
        return nullptr;
    try {
        return std::make_shared<HandsetModel>(std::move(config), folder);
    } catch (const std::exception& error) {
        problem = error.what();
        return nullptr;
    }
}

} // namespace quor
