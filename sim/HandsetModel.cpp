#include "sim/HandsetModel.h"

#include "link/ByteOrder.h"
#include "link/Protocol.h"
#include "sim/CommandFrame.h"

#include <algorithm>
#include <stdexcept>

namespace quor {

namespace {

HandsetConfig checked(HandsetConfig config)
{
    if (auto problem = config.problem(); !problem.empty())
        throw std::invalid_argument("handset configuration: " + problem);
    return config;
}

std::chrono::microseconds transferTime(std::uint64_t bytes, std::uint64_t bytesPerSecond)
{
    if (bytesPerSecond == 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(bytes * 1000000 / bytesPerSecond);
}

} // namespace

HandsetModel::HandsetModel(HandsetConfig config)
    : config_(checked(std::move(config))),
      flash_(config_.regions),
      nand_(config_.nandSize),
      faults_(config_.faults),
      downloader_(config_, flash_, eeprom_, nand_, counters_, faults_)
{
}

HandsetModel::HandsetModel(HandsetConfig config, std::filesystem::path stateFolder) : HandsetModel(std::move(config))
{
    folder_.emplace(std::move(stateFolder));
    if (auto problem = folder_->load(flash_, eeprom_); !problem.empty())
        throw std::runtime_error(problem);
}

HandsetModel::~HandsetModel()
{
    shutdown();
}

// --- Sessions ------------------------------------------------------------------------------

bool HandsetModel::live(SessionId session) const
{
    return open_ && session == session_ && !droppedOff_ && !shutDown_;
}

HandsetModel::SessionId HandsetModel::plugIn()
{
    std::lock_guard lock(mutex_);
    if (droppedOff_ || shutDown_)
        return 0;
    if (open_)
        endSession();
    session_ = ++lastSession_;
    open_ = true;
    stage_ = BootStage::WaitingBootstrap;
    handshake_.reset();
    responses_.clear();
    downloader_.restart();
    nand_.clear();
    counters_ = HandsetCounters{};
    return session_;
}

void HandsetModel::unplug(SessionId session)
{
    std::lock_guard lock(mutex_);
    if (open_ && session == session_)
        endSession();
}

void HandsetModel::endSession()
{
    open_ = false;
    handshake_.reset();
    responses_.clear();
    released_.notify_all();
    if (folder_)
        saveProblem_ = saveLocked();
}

void HandsetModel::shutdown()
{
    std::lock_guard lock(mutex_);
    if (open_)
        endSession();
    shutDown_ = true;
    released_.notify_all();
}

bool HandsetModel::present() const
{
    std::lock_guard lock(mutex_);
    return !droppedOff_ && !shutDown_;
}

bool HandsetModel::pause(std::unique_lock<std::mutex>& lock, SessionId session, std::chrono::microseconds delay)
{
    if (delay.count() > 0)
        released_.wait_for(lock, delay, [&] { return !live(session); });
    return live(session);
}

bool HandsetModel::waitForUnplug(std::unique_lock<std::mutex>& lock, SessionId session)
{
    released_.wait(lock, [&] { return !live(session); });
    return false;
}

// --- The three operations ------------------------------------------------------------------

bool HandsetModel::control(SessionId session, std::span<const std::uint8_t, 10> block, std::uint8_t& status)
{
    std::unique_lock lock(mutex_);
    if (!live(session))
        return false;
    ++counters_.controlRequests;
    if (!pause(lock, session, std::chrono::microseconds(config_.timing.controlDelayMicros)))
        return false;

    const auto request = parseControlBlock(block);
    if (!request) {
        ++counters_.refusals;
        handshake_.reset();
        status = kFailed;
        return true;
    }
    if (request->kind < counters_.controlRequestsByKind.size())
        ++counters_.controlRequestsByKind[request->kind];
    switch (request->kind) {
    case CONTROL_KIND_SEND: status = announce(request->count); return true;
    case CONTROL_KIND_CHUNK: status = announceChunk(request->count); return true;
    case CONTROL_KIND_DONE: {
        const auto result = finishTransfer(lock, session, request->count);
        if (!result)
            return false;
        status = *result;
        return true;
    }
    default:
        ++counters_.refusals;
        handshake_.reset();
        status = kFailed;
        return true;
    }
}

bool HandsetModel::write(SessionId session, std::span<const std::uint8_t> bytes, std::size_t& written)
{
    std::unique_lock lock(mutex_);
    written = 0;
    if (!live(session))
        return false;
    if (!handshake_.transferAnnounced()) {
        ++counters_.refusals;
        return false;
    }
    const std::uint64_t allowed = faults_.bytesBeforeDisconnect(bytes.size());
    if (!pause(lock, session, transferTime(allowed, config_.timing.bytesPerSecondOut)))
        return false;
    handshake_.receive(bytes.first(allowed));
    faults_.countBytesOut(allowed);
    counters_.bytesOut += allowed;
    written = allowed;
    if (faults_.disconnectReached()) {
        droppedOff_ = true;
        endSession();
        return allowed == bytes.size();
    }
    return true;
}

bool HandsetModel::read(SessionId session, std::span<std::uint8_t> buffer, std::size_t& got)
{
    std::unique_lock lock(mutex_);
    got = 0;
    if (!live(session) || responses_.empty())
        return false;
    std::vector<std::uint8_t> response = std::move(responses_.front());
    responses_.pop_front();
    // A buffer too small for the block is a failed bulk read; the block is lost with it.
    if (buffer.size() < response.size())
        return false;
    if (!pause(lock, session, transferTime(response.size(), config_.timing.bytesPerSecondIn)))
        return false;
    std::copy(response.begin(), response.end(), buffer.begin());
    got = response.size();
    counters_.bytesIn += got;
    return true;
}

// --- Handshake -----------------------------------------------------------------------------

std::uint8_t HandsetModel::announce(std::uint16_t count)
{
    if (faults_.notReadyNow()) {
        handshake_.reset();
        return STATUS_NOT_READY;
    }
    if (!handshake_.announce(count)) {
        ++counters_.refusals;
        return kFailed;
    }
    return STATUS_OK;
}

std::uint8_t HandsetModel::announceChunk(std::uint16_t count)
{
    if (!handshake_.announceChunk(count)) {
        ++counters_.refusals;
        return kFailed;
    }
    return STATUS_OK;
}

std::optional<std::uint8_t> HandsetModel::finishTransfer(std::unique_lock<std::mutex>& lock, SessionId session,
                                                         std::uint16_t count)
{
    auto transfer = handshake_.finish(count);
    if (!transfer) {
        ++counters_.refusals;
        return kFailed;
    }
    if (faults_.stallTransferNow()) {
        waitForUnplug(lock, session);
        return std::nullopt;
    }
    if (faults_.resendNow()) {
        ++counters_.resends;
        return STATUS_RESEND;
    }
    ++counters_.transfers;
    if (stage_ != BootStage::Running)
        return acceptBootImage(*transfer);
    return runCommand(lock, session, *transfer);
}

std::uint8_t HandsetModel::acceptBootImage(const Transfer& transfer)
{
    // A command frame is not a program: a tool that skipped the boot must not get through.
    bool good = !transfer.bytes.empty() && !looksLikeCommand(transfer.bytes);
    if (stage_ == BootStage::WaitingBootstrap)
        good = good && !transfer.chunked;
    else
        good = good && transfer.chunked == (transfer.bytes.size() > kImageChunkSize);
    if (!good) {
        ++counters_.refusals;
        return kFailed;
    }
    stage_ = stage_ == BootStage::WaitingBootstrap ? BootStage::WaitingDownloader : BootStage::Running;
    return STATUS_OK;
}

std::optional<std::uint8_t> HandsetModel::runCommand(std::unique_lock<std::mutex>& lock, SessionId session,
                                                     const Transfer& transfer)
{
    const auto command = transfer.chunked ? std::nullopt : decodeCommand(transfer.bytes);
    if (!command) {
        ++counters_.refusals;
        return kFailed;
    }
    ++counters_.commands[command->code];
    if (faults_.stallCommandNow()) {
        waitForUnplug(lock, session);
        return std::nullopt;
    }
    // A response belongs to the command before it; one left unread is stale now.
    counters_.responsesDiscarded += responses_.size();
    responses_.clear();
    CommandOutcome outcome = downloader_.execute(*command);
    if (outcome.response)
        queueResponse(std::move(*outcome.response));
    return outcome.status;
}

void HandsetModel::queueResponse(std::vector<std::uint8_t> response)
{
    if (faults_.oversizedResponseNow())
        writeLe32(response, kResponseLengthOffset, HandsetFaults::kOversizedLength);
    ++counters_.responsesQueued;
    responses_.push_back(std::move(response));
}

// --- Observation and set-up ----------------------------------------------------------------

HandsetCounters HandsetModel::counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

BootStage HandsetModel::bootStage() const
{
    std::lock_guard lock(mutex_);
    return stage_;
}

bool HandsetModel::sessionOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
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
    faults_ = FaultState(std::move(faults));
    droppedOff_ = false;
}

std::string HandsetModel::saveState()
{
    std::lock_guard lock(mutex_);
    return folder_ ? saveLocked() : std::string();
}

std::string HandsetModel::saveLocked()
{
    return folder_->save(flash_, eeprom_, nand_.images(), counters_);
}

std::optional<std::filesystem::path> HandsetModel::stateFolder() const
{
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
