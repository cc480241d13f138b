/*
 * Puts a command-level script over a ScriptedBus. Every channel opened through the handset is
 * wrapped in ObservedChannel, which parses each successful bulk write as a command frame and
 * records it. On each CONTROL_KIND_DONE call, the bus's control handler asks State for the status
 * of the last recorded command and queues that command's response on the read pipe. pendingCode
 * links the two steps: a frame sets it, and the next done call consumes it. One mutex guards
 * State, which the handset, the handler and all channels share, so a test can script and read back
 * while a job runs on another thread.
 */
#include "support/jobs/ScriptedHandset.h"

#include "base/ByteOrder.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace quor::test {

struct ScriptedHandset::State {
    std::mutex mutex;
    std::map<std::uint8_t, std::deque<std::uint8_t>> answers;
    // Answers queued with answerCommand are used before these, and setCommandDefault may overwrite
    // them.
    std::map<std::uint8_t, std::uint8_t> defaults{{CMD_ERASE_ALL_POLL, STATUS_ERASE_DONE},
                                                  {CMD_ERASE_AREA_POLL, STATUS_ERASE_DONE}};
    std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> responses;
    std::map<std::uint8_t, std::vector<std::uint8_t>> standingResponses;
    std::vector<SentCommand> commands;
    std::optional<std::uint8_t> pendingCode; // the last write was this command's frame

    void noteWrite(std::span<const std::uint8_t> bytes)
    {
        std::lock_guard lock(mutex);
        // Every write clears the pending code first. A data packet written after a frame therefore
        // makes the next done call answer STATUS_OK, not the frame's script.
        pendingCode.reset();
        // Only a write of exactly one frame, with both markers in place, counts as a command; a
        // partial write of a frame is not recorded.
        if (bytes.size() != kFrameSize || readLe32(bytes, 0) != kStartMarker ||
            readLe32(bytes, kFrameEndOffset) != kEndMarker)
            return;
        SentCommand command{bytes[kFrameCodeOffset], bytes[kFrameByteArgOffset], readLe32(bytes, kFrameWord12Offset),
                            readLe32(bytes, kFrameWord16Offset), readLe32(bytes, kFrameWord20Offset)};
        commands.push_back(command);
        pendingCode = command.code;
    }

    // The answer to the control call that ends a transfer, and the response it leaves queued.
    std::uint8_t finishTransfer(std::optional<std::vector<std::uint8_t>>& response)
    {
        std::lock_guard lock(mutex);
        if (!pendingCode)
            return STATUS_OK; // a boot image or a data packet
        const std::uint8_t code = *pendingCode;
        pendingCode.reset();
        std::uint8_t status = STATUS_OK;
        // operator[] creates an empty queue for a code with no script, which then falls through to
        // the defaults.
        if (auto& queued = answers[code]; !queued.empty()) {
            status = queued.front();
            queued.pop_front();
        } else if (auto found = defaults.find(code); found != defaults.end()) {
            status = found->second;
        }
        // Responses are taken only when the command is accepted, so a rejected command leaves its
        // response queued. Example: answerCommand(18, {5}) and respondToCommand(18, B): the first
        // command 18 answers 5 and queues nothing, and the second answers 0 and queues B.
        if (status == STATUS_OK) {
            if (auto& queued = responses[code]; !queued.empty()) {
                response = std::move(queued.front());
                queued.pop_front();
            } else if (auto found = standingResponses.find(code); found != standingResponses.end()) {
                response = found->second;
            }
        }
        return status;
    }
};

namespace {

// Forwards to the scripted channel and lets the handset see what is written.
class ObservedChannel : public UsbChannel {
public:
    ObservedChannel(std::shared_ptr<UsbChannel> inner, std::shared_ptr<ScriptedHandset::State> state)
        : inner_(std::move(inner)), state_(std::move(state))
    {
    }
    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        return inner_->control(request, status);
    }
    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        const bool ok = inner_->write(bytes, written);
        // Only the prefix the inner channel reports as written is parsed, and a failed write is
        // not recorded at all.
        if (ok)
            state_->noteWrite(bytes.first(written));
        return ok;
    }
    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override { return inner_->read(buffer, got); }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<UsbChannel> inner_;
    std::shared_ptr<ScriptedHandset::State> state_;
};

} // namespace

ScriptedHandset::ScriptedHandset() : bus_(std::make_shared<ScriptedBus>()), state_(std::make_shared<State>())
{
    // The handler holds the bus weakly: the bus owns the handler.
    std::weak_ptr<ScriptedBus> weakBus = bus_;
    // The handler holds State strongly; this forms no cycle, because State holds nothing of the
    // bus.
    bus_->setControlHandler([state = state_, weakBus](const ControlCall& call) {
        // Calls other than the transfer's end are accepted with STATUS_OK and leave the script
        // untouched.
        if (call.kind != CONTROL_KIND_DONE)
            return ControlAnswer{true, STATUS_OK};
        std::optional<std::vector<std::uint8_t>> response;
        const std::uint8_t status = state->finishTransfer(response);
        if (response)
            if (auto bus = weakBus.lock())
                bus->queueBulkReadResponse(std::move(*response));
        return ControlAnswer{true, status};
    });
}

ScriptedHandset::~ScriptedHandset() = default;

void ScriptedHandset::answerCommand(std::uint8_t code, std::vector<std::uint8_t> statuses)
{
    std::lock_guard lock(state_->mutex);
    auto& queued = state_->answers[code];
    // Statuses are appended, so repeated calls extend the same queue in order.
    queued.insert(queued.end(), statuses.begin(), statuses.end());
}

void ScriptedHandset::setCommandDefault(std::uint8_t code, std::uint8_t status)
{
    std::lock_guard lock(state_->mutex);
    // This also overrides the built-in defaults of the erase polls.
    state_->defaults[code] = status;
}

void ScriptedHandset::respondToCommand(std::uint8_t code, std::vector<std::uint8_t> block)
{
    std::lock_guard lock(state_->mutex);
    state_->responses[code].push_back(std::move(block));
}

void ScriptedHandset::setCommandResponse(std::uint8_t code, std::vector<std::uint8_t> block)
{
    std::lock_guard lock(state_->mutex);
    state_->standingResponses[code] = std::move(block);
}

void ScriptedHandset::setFlashInfo(const std::string& text)
{
    setCommandResponse(CMD_FLASH_INFO, ScriptedBus::textResponse(text));
}

std::vector<SentCommand> ScriptedHandset::commands() const
{
    std::lock_guard lock(state_->mutex);
    return state_->commands;
}

std::vector<std::uint8_t> ScriptedHandset::commandCodes() const
{
    std::vector<std::uint8_t> codes;
    for (const SentCommand& command : commands())
        codes.push_back(command.code);
    return codes;
}

std::vector<SentCommand> ScriptedHandset::commandsWithCode(std::uint8_t code) const
{
    std::vector<SentCommand> found;
    for (const SentCommand& command : commands())
        if (command.code == code)
            found.push_back(command);
    return found;
}

std::vector<std::string> ScriptedHandset::listInterfaces()
{
    return bus_->listInterfaces();
}

std::shared_ptr<UsbChannel> ScriptedHandset::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult ScriptedHandset::tryOpen(const std::string& path)
{
    OpenResult result = bus_->tryOpen(path);
    // Only successful opens are wrapped; a failure is returned exactly as the bus reported it.
    if (result.channel)
        result.channel = std::make_shared<ObservedChannel>(std::move(result.channel), state_);
    return result;
}

OpenFailure ScriptedHandset::checkAccess(const std::string& interfacePath)
{
    return bus_->checkAccess(interfacePath);
}

std::string typicalFlashInfo()
{
    return "FLASH_NAME:TEST FLASH\r\n"
           "FLASH_ROM_SIZE:16777216\r\n"
           "FLASH_RAM_SIZE:2097152\r\n"
           "FLASH_REGION_COUNT:1\r\n"
           "FLASH_REGION_0_SECTOR_COUNT:131\r\n"
           "FLASH_REGION_0_SECTOR_SIZE:131072\r\n"
           "FLASH_MAX_SECTOR_SIZE:131072\r\n"
           "FLASH_MAX_SECTOR_COUNT:131\r\n";
}

} // namespace quor::test
