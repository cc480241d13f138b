#pragma once
// A scripted handset at the level of commands, over a ScriptedBus: the test says what each
// command code answers and which response block follows it, and reads back every command
// frame the host sent. Boot images and data packets are accepted (status 0) unless the
// underlying bus is scripted otherwise; its queued control answers, failures and stalls still
// come first (see ScriptedBus).
//
//   auto handset = std::make_shared<ScriptedHandset>();
//   handset->setFlashInfo("FLASH_MAX_SECTOR_COUNT:131\r\n");  // every command 1 answers this
//   handset->answerCommand(CMD_FMS_INIT, {5});                 // the first command 18 answers 5
//   handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x01E00000, 0x200000));
//   auto run = makeJobRun(options, handset, &window);
//   ...
//   EXPECT_EQ(handset->commandCodes(), (std::vector<std::uint8_t>{1, 18}));
//
// A command answers, in order: its queued answers, then its default (0, except the two erase
// polls, which answer 11 "done" so that a forgotten script cannot poll forever). A response is
// queued on the read pipe only when the command is accepted (answer 0).

#include "support/ScriptedBus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {

// One command frame as the host sent it (retries appear again).
struct SentCommand {
    std::uint8_t code = 0;
    std::uint8_t byte9 = 0;
    std::uint32_t word12 = 0;
    std::uint32_t word16 = 0;
    std::uint32_t word20 = 0;
};

class ScriptedHandset : public UsbBus {
public:
    ScriptedHandset();
    ~ScriptedHandset() override;
    ScriptedHandset(const ScriptedHandset&) = delete;
    ScriptedHandset& operator=(const ScriptedHandset&) = delete;

    // The bus underneath, for failures, stalls and raw captures.
    ScriptedBus& bus() { return *bus_; }

    void answerCommand(std::uint8_t code, std::vector<std::uint8_t> statuses);
    void setCommandDefault(std::uint8_t code, std::uint8_t status);
    // Queued responses, each used once, in order, by the next accepted commands of that code.
    void respondToCommand(std::uint8_t code, std::vector<std::uint8_t> block);
    // A response for every accepted command of that code with no queued response left.
    void setCommandResponse(std::uint8_t code, std::vector<std::uint8_t> block);
    // Shorthand: every command 1 answers with this text.
    void setFlashInfo(const std::string& text);

    std::vector<SentCommand> commands() const;
    std::vector<std::uint8_t> commandCodes() const;
    std::vector<SentCommand> commandsWithCode(std::uint8_t code) const;

    // UsbBus
    std::vector<std::string> listInterfaces() override;
    std::shared_ptr<UsbChannel> open(const std::string& path) override;
    OpenResult tryOpen(const std::string& path) override;
    OpenFailure checkAccess(const std::string& interfacePath) override;

    struct State; // shared with the handler and the channels

private:
    std::shared_ptr<ScriptedBus> bus_;
    std::shared_ptr<State> state_;
};

// The flash information text of a typical 16 MiB device with 131 sectors of 128 KiB.
std::string typicalFlashInfo();

} // namespace quor::test
