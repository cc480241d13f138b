#pragma once
// Drives a HandsetModel directly, one protocol step at a time, so tests can also send what
// the tool never would.

#include "base/ByteOrder.h"
#include "link/HandsetUsb.h"
#include "link/TargetLink.h"
#include "sim/HandsetModel.h"
#include "sim/SimulatorBus.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quor::test {

inline std::vector<std::uint8_t> bytePattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// Boot pauses short enough for tests: the handsets here require them, and whoever boots one
// waits them out as the tool does.
inline constexpr std::chrono::milliseconds kQuickBootstrapPause{5};
inline constexpr std::chrono::milliseconds kQuickDownloaderPause{8};

inline HandsetConfig quickConfig(HandsetConfig config = HandsetConfig::defaults())
{
    config.protocol.bootstrapPauseMs = static_cast<std::uint32_t>(kQuickBootstrapPause.count());
    config.protocol.downloaderPauseMs = static_cast<std::uint32_t>(kQuickDownloaderPause.count());
    return config;
}

// The boot as the tool's link makes it, the pauses included: both results, 0 when booted.
inline std::pair<std::uint8_t, std::uint8_t> bootLink(TargetLink& link, std::span<const std::uint8_t> bootstrap,
                                                      std::span<const std::uint8_t> downloader)
{
    const std::uint8_t first = link.sendPacket(bootstrap);
    std::this_thread::sleep_for(kQuickBootstrapPause);
    const std::uint8_t second = link.sendImage(downloader);
    std::this_thread::sleep_for(kQuickDownloaderPause);
    return {first, second};
}

class HandsetDriver {
public:
    // Straight to the model, in a session of its own.
    explicit HandsetDriver(HandsetModel& handset) : handset_(handset), session_(handset.plugIn()) {}

    // Through the three channels of the simulator's bus, as the tool's link reaches the
    // handset (session() and replug() are for the direct driver only).
    static HandsetDriver onBus(const std::shared_ptr<HandsetModel>& handset)
    {
        HandsetDriver driver(*handset, 0);
        auto bus = std::make_shared<SimulatorBus>(handset);
        const std::string path(kSimulatorInterfacePath);
        driver.control_ = bus->open(path);
        driver.in_ = bus->open(path + kPipeSeparator + std::string(kReadPipeName));
        driver.out_ = bus->open(path + kPipeSeparator + std::string(kWritePipeName));
        return driver;
    }

    HandsetModel::SessionId session() const { return session_; }
    void replug() { session_ = handset_.plugIn(); }

    static std::array<std::uint8_t, 10> block(std::uint8_t kind, std::uint16_t count)
    {
        std::array<std::uint8_t, 10> bytes{kControlByte0, kControlByte1, kind};
        writeLe16(bytes, kControlCountOffset, count);
        writeLe16(bytes, kControlTrailerOffset, 1);
        return bytes;
    }

    // The status byte, or nothing when the call failed.
    std::optional<std::uint8_t> control(const std::array<std::uint8_t, 10>& bytes)
    {
        std::uint8_t status = STATUS_NOT_READY;
        const bool ok = control_ ? control_->control(bytes, status) : handset_.control(session_, bytes, status);
        if (!ok)
            return std::nullopt;
        return status;
    }
    std::optional<std::uint8_t> control(std::uint8_t kind, std::uint16_t count) { return control(block(kind, count)); }

    bool write(std::span<const std::uint8_t> bytes)
    {
        std::size_t written = 0;
        const bool ok = out_ ? out_->write(bytes, written) : handset_.write(session_, bytes, written);
        return ok && written == bytes.size();
    }

    // One transfer the way the tool makes it, without retries: the kind-0 answer when it is
    // not 0, else the kind-1 answer. The bytes go out in one write, or in writes of `piece`
    // bytes when one is given.
    std::optional<std::uint8_t> transfer(std::span<const std::uint8_t> bytes, std::size_t piece = 0)
    {
        const auto ready = control(CONTROL_KIND_SEND, static_cast<std::uint16_t>(bytes.size()));
        if (ready != STATUS_OK)
            return ready;
        const std::size_t step = piece != 0 ? piece : std::max<std::size_t>(bytes.size(), 1);
        for (std::size_t at = 0; at < bytes.size(); at += step)
            if (!write(bytes.subspan(at, std::min(step, bytes.size() - at))))
                return std::nullopt;
        return control(CONTROL_KIND_DONE, 0);
    }

    std::optional<std::uint8_t> transferImage(std::span<const std::uint8_t> bytes)
    {
        for (std::size_t left = bytes.size(); bytes.size() > kImageChunkSize && left > 0;) {
            const std::size_t chunk = std::min(left, kImageChunkSize);
            control(CONTROL_KIND_CHUNK, static_cast<std::uint16_t>(chunk));
            left -= chunk;
        }
        return transfer(bytes);
    }

    void waitBootstrapPause() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(handset_.config().protocol.bootstrapPauseMs));
    }
    void waitDownloaderPause() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(handset_.config().protocol.downloaderPauseMs));
    }

    void boot()
    {
        transfer(bytePattern(2000, 1));
        waitBootstrapPause();
        transferImage(bytePattern(40000, 2));
        waitDownloaderPause();
    }

    std::optional<std::uint8_t> command(std::uint8_t code, std::uint32_t word12 = 0, std::uint8_t byte9 = 0,
                                        std::uint32_t word16 = 0)
    {
        const auto frame = TargetLink::commandFrame(code, word12, byte9, word16, 0);
        return transfer(frame);
    }

    static std::vector<std::uint8_t> dataPacket(std::uint8_t code, std::span<const std::uint8_t> payload)
    {
        std::vector<std::uint8_t> packet(kFrameSize + payload.size());
        TargetLink::writeDataHeader(packet, static_cast<std::uint32_t>(payload.size()), code);
        std::copy(payload.begin(), payload.end(), packet.begin() + kFrameSize);
        return packet;
    }

    std::optional<std::uint8_t> packet(std::uint8_t code, std::span<const std::uint8_t> payload)
    {
        return transfer(dataPacket(code, payload));
    }

    // Selects the address and reads the sector back to its last piece, as the tool does before
    // it writes: the sector's bytes from the address on, or nothing when a step failed.
    std::optional<std::vector<std::uint8_t>> readBack(std::uint32_t address)
    {
        if (command(CMD_SECTOR_SELECT, address) != STATUS_OK)
            return std::nullopt;
        std::vector<std::uint8_t> bytes;
        for (;;) {
            const auto status = command(CMD_SECTOR_READ);
            const auto piece = status == STATUS_OK || status == STATUS_MORE_PIECES ? response() : std::nullopt;
            if (!piece)
                return std::nullopt;
            const auto payload = HandsetDriver::payload(*piece);
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            if (status == STATUS_OK)
                return bytes;
        }
    }

    // Writes a sector as the tool does: read back first, then the data padded with 0xFF to the
    // sector's end, in packets of min(32768, bytes left). The first answer that is not 0.
    std::optional<std::uint8_t> writeSector(std::uint32_t address, std::span<const std::uint8_t> data)
    {
        const auto sector = readBack(address);
        if (!sector)
            return HandsetModel::kFailed;
        std::vector<std::uint8_t> padded(sector->size(), 0xFF);
        std::copy_n(data.begin(), std::min(data.size(), padded.size()), padded.begin());
        for (std::size_t at = 0; at < padded.size(); at += kMaxPayload) {
            const auto answer =
                packet(CMD_FLASH_DATA, std::span(padded).subspan(at, std::min(kMaxPayload, padded.size() - at)));
            if (answer != STATUS_OK)
                return answer;
        }
        return STATUS_OK;
    }

    // The next response block, or nothing when the read failed.
    std::optional<std::vector<std::uint8_t>> response()
    {
        std::vector<std::uint8_t> block(kResponseSize);
        std::size_t got = 0;
        const bool ok = in_ ? in_->read(block, got) : handset_.read(session_, block, got);
        if (!ok || got != block.size())
            return std::nullopt;
        return block;
    }

    static std::uint32_t length(const std::vector<std::uint8_t>& response)
    {
        return readLe32(response, kResponseLengthOffset);
    }
    static std::vector<std::uint8_t> payload(const std::vector<std::uint8_t>& response)
    {
        const auto first = response.begin() + kResponseHeaderSize;
        return {first, first + std::min<std::size_t>(length(response), kMaxPayload)};
    }

private:
    HandsetDriver(HandsetModel& handset, HandsetModel::SessionId session) : handset_(handset), session_(session) {}

    HandsetModel& handset_;
    HandsetModel::SessionId session_;
    std::shared_ptr<UsbChannel> control_, in_, out_; // set on the bus
};

} // namespace quor::test
