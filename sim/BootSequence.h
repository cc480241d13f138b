#pragma once
// The handset's boot: after a plug-in it waits for the bootstrap, then for the downloader, and
// runs commands from then on. Each boot image must be one transfer that is not a command, the
// downloader announced with chunks exactly when it is over one chunk; after each image the
// handset needs its quiet pause before the next request (checked in strict mode only).

#include "sim/HandsetConfig.h"
#include "sim/Handshake.h"
#include "sim/ProtocolRules.h"

#include <chrono>
#include <optional>

namespace quor {

enum class BootStage { WaitingBootstrap, WaitingDownloader, Running };

class BootSequence {
public:
    using Clock = std::chrono::steady_clock;

    // The checks are borrowed and must outlive the sequence.
    explicit BootSequence(const ProtocolChecks& checks) : checks_(checks) {}

    // A fresh plug-in: waiting for the bootstrap.
    void restart();
    BootStage stage() const { return stage_; }
    bool booted() const { return stage_ == BootStage::Running; }

    // A request that arrived before the quiet pause after the last boot image was over.
    std::optional<Breach> pauseBreach(Clock::time_point arrived) const;
    // Chunks announce the downloader and nothing else.
    std::optional<Breach> chunkBreach() const;
    // Takes a complete transfer as the boot image waited for; the breach when it is none.
    std::optional<Breach> accept(const Transfer& transfer);

private:
    const ProtocolChecks& checks_;
    BootStage stage_ = BootStage::WaitingBootstrap;
    Clock::time_point stageSince_; // when the last boot image was taken
};

} // namespace quor
