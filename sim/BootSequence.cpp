/*
 * Tracks the simulated handset's boot stages and judges requests against them. restart returns it
 * to waiting for the bootstrap, and accept moves it one stage forward for each boot image it takes
 * and stamps the time. pauseBreach and chunkBreach read that stage and time without changing them.
 */
#include "sim/BootSequence.h"

#include "link/Protocol.h"
#include "sim/CommandFrame.h"

#include <string>

namespace quor {

void BootSequence::restart()
{
    stage_ = BootStage::WaitingBootstrap;
    // A default time point stands for no boot image taken yet; pauseBreach never reads it in this
    // stage.
    stageSince_ = {};
}

std::optional<Breach> BootSequence::pauseBreach(Clock::time_point arrived) const
{
    if (!checks_.strict || stage_ == BootStage::WaitingBootstrap)
        return std::nullopt;
    const bool afterBootstrap = stage_ == BootStage::WaitingDownloader;
    // Waiting for the downloader means the bootstrap was the last image, so the bootstrap's pause
    // applies; in Running the downloader's pause does. With a 500 ms pause and a request 120 ms
    // after the image, the breach reads "after 120 ms of 500".
    const std::chrono::milliseconds required(afterBootstrap ? checks_.bootstrapPauseMs : checks_.downloaderPauseMs);
    const auto quiet = arrived - stageSince_;
    if (quiet >= required)
        return std::nullopt;
    const auto quietMs = std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count();
    return Breach{afterBootstrap ? ProtocolRule::BootstrapPause : ProtocolRule::DownloaderPause,
                  "after " + std::to_string(quietMs) + " ms of " + std::to_string(required.count())};
}

std::optional<Breach> BootSequence::chunkBreach() const
{
    if (stage_ == BootStage::WaitingDownloader)
        return std::nullopt;
    return Breach{ProtocolRule::ChunkAnnouncement,
                  stage_ == BootStage::Running ? "a chunk after the boot" : "a chunk before the bootstrap"};
}

std::optional<Breach> BootSequence::accept(const Transfer& transfer)
{
    const bool bootstrap = stage_ == BootStage::WaitingBootstrap;
    const std::string image = bootstrap ? "bootstrap" : "downloader";
    if (transfer.bytes.empty())
        return Breach{ProtocolRule::BootOrder, "an empty " + image};
    // Waiting for a program, the handset takes what comes as one, whatever its first bytes: a
    // program may well start with the frame markers. Only a transfer that is one whole
    // command and nothing else is a tool that skipped the boot.
    if (isWholeCommand(transfer.bytes))
        return Breach{ProtocolRule::BootOrder, "a command frame while waiting for the " + image + ", " +
                                                   bytesAt(transfer.bytes, kFrameCodeOffset)};
    // Only the downloader is held to the chunk rule: chunked exactly when it is larger than one
    // chunk, so a downloader of exactly kImageChunkSize bytes must come unchunked.
    if (!bootstrap && transfer.chunked != (transfer.bytes.size() > kImageChunkSize))
        return Breach{ProtocolRule::DownloaderChunks, std::to_string(transfer.bytes.size()) + " bytes " +
                                                          (transfer.chunked ? "with" : "without") + " chunks"};
    stage_ = bootstrap ? BootStage::WaitingDownloader : BootStage::Running;
    stageSince_ = Clock::now();
    return std::nullopt;
}

} // namespace quor
