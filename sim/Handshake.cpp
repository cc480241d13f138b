/*
 * Follows the handset side of the announce, send and finish transfer protocol. parseControlBlock
 * checks a 10-byte control request; announceChunk adds up kind-2 chunk sizes; announce opens a
 * transfer expecting its count or the chunk total. receive appends OUT-pipe bytes while checking
 * length and short packets, and finish hands the bytes over as a Transfer, or as partial bytes
 * with a breach. resetState leaves bytes_ alone, so the spans finish returns stay valid until the
 * next announcement or reset.
 */
#include "sim/Handshake.h"

#include "base/ByteOrder.h"
#include "link/Protocol.h"

#include <string>
#include <utility>

namespace quor {

ParsedControl parseControlBlock(std::span<const std::uint8_t, 10> block)
{
    // The fixed bytes, the zeros at offsets 3 to 5 and the trailer of 1 must all match before the
    // kind and count are trusted; the breach carries the whole block.
    const bool fixed = block[0] == kControlByte0 && block[1] == kControlByte1 && block[3] == 0 &&
                       readLe16(block, 4) == 0 && readLe16(block, kControlTrailerOffset) == 1;
    const std::uint8_t kind = block[kControlKindOffset];
    if (!fixed || kind > CONTROL_KIND_CHUNK)
        return {std::nullopt, Breach{ProtocolRule::ControlBlock, bytesAt(block, 0, block.size())}};
    return {ControlBlock{kind, readLe16(block, kControlCountOffset)}, std::nullopt};
}

Handshake::Handshake(const ProtocolChecks& checks) : checks_(checks)
{
    // Room for the largest frame or data packet from the start: only a downloader larger than
    // that ever grows the buffer, once.
    bytes_.reserve(kFrameSize + kMaxPayload);
}

std::optional<Breach> Handshake::announceChunk(std::uint16_t count)
{
    // Any open transfer and its bytes are dropped here; only strict checks report it as a breach.
    const bool open = expected_.has_value();
    const bool afterShort = shortChunkSeen_;
    expected_.reset();
    bytes_.clear();
    if (open && checks_.strict) {
        reset();
        return Breach{ProtocolRule::OpenTransfer, "a chunk of " + std::to_string(count) + " inside a transfer"};
    }
    // Example: chunks of 0x8000, 0x8000 and 0x1234 are accepted, but under strict checks another
    // chunk after the short 0x1234 is refused, as are a zero count and one above kImageChunkSize.
    if (count == 0 || count > kImageChunkSize || (afterShort && checks_.strict)) {
        reset();
        return Breach{ProtocolRule::ChunkAnnouncement,
                      afterShort ? "a chunk of " + std::to_string(count) + " after a chunk under 0x8000"
                                 : "a chunk of " + std::to_string(count)};
    }
    chunkTotal_ += count;
    chunked_ = true;
    shortChunkSeen_ = count < kImageChunkSize;
    return std::nullopt;
}

std::optional<Breach> Handshake::announce(std::uint16_t count)
{
    const bool open = expected_.has_value();
    // The chunk state is consumed here even if a breach follows, so the next announcement starts
    // without chunks.
    const bool chunked = std::exchange(chunked_, false);
    const std::uint64_t total = std::exchange(chunkTotal_, 0);
    shortChunkSeen_ = false;
    bytes_.clear();
    spoiled_ = false;
    shortWriteSeen_ = false;
    expected_.reset();
    if (open && checks_.strict)
        return Breach{ProtocolRule::OpenTransfer, "an announcement of " + std::to_string(count) + " inside a transfer"};
    // Example: chunks 0x8000 + 0x8000 + 0x1234 sum to 0x11234; the count must be 0x1234, the low
    // 16 bits, and the transfer then expects the full 0x11234 bytes.
    if (chunked && (total & 0xFFFF) != count)
        return Breach{ProtocolRule::ChunkAnnouncement,
                      "count " + std::to_string(count) + " after chunks of " + std::to_string(total) + " in all"};
    expected_ = chunked ? total : count;
    chunkedTransfer_ = chunked;
    return std::nullopt;
}

Handshake::Received Handshake::receive(std::span<const std::uint8_t> bytes)
{
    if (!expected_)
        return {false, Breach{ProtocolRule::BytesWithoutTransfer, std::to_string(bytes.size()) + " bytes"}};
    // A spoiled transfer keeps taking bytes without collecting them or naming a new breach, so
    // only its first breach is reported.
    if (spoiled_)
        return {};
    const std::uint64_t at = bytes_.size();
    if (shortWriteSeen_ && checks_.strict) {
        spoiled_ = true;
        return {true, Breach{ProtocolRule::ShortPacketInside,
                             std::to_string(bytes.size()) + " bytes at " + std::to_string(at) + " of " +
                                 std::to_string(*expected_) + ", after a short packet"}};
    }
    // Bytes beyond the announced length spoil the transfer rather than being truncated.
    if (at + bytes.size() > *expected_) {
        spoiled_ = true;
        return {true, Breach{ProtocolRule::TransferLength, std::to_string(at + bytes.size()) + " bytes of " +
                                                               std::to_string(*expected_) + " announced"}};
    }
    // An empty write is a zero-length packet, which ends a transfer as any short one does.
    shortWriteSeen_ = bytes.empty() || bytes.size() % checks_.packetSize != 0;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

Handshake::Finished Handshake::finish(std::uint16_t count)
{
    Finished done;
    // The checks are in order: no transfer, then a nonzero kind-1 count, then a length mismatch; a
    // spoiled transfer skips the last two because its breach was already reported.
    if (!expected_)
        done.breach = Breach{ProtocolRule::DoneWithoutTransfer, "kind 1 with no transfer announced"};
    else if (count != 0 && !spoiled_)
        done.breach = Breach{ProtocolRule::TransferLength, "kind 1 with count " + std::to_string(count)};
    else if (bytes_.size() != *expected_ && !spoiled_)
        done.breach = Breach{ProtocolRule::TransferLength,
                             std::to_string(bytes_.size()) + " bytes of " + std::to_string(*expected_) + " announced"};
    // A spoiled transfer was named when it happened.
    if (expected_ && !spoiled_ && !done.breach)
        done.transfer = Transfer{bytes_, chunkedTransfer_};
    else
        done.partial = bytes_;
    resetState();
    return done;
}

void Handshake::rearmChunks(std::uint64_t total)
{
    // reset() clears the bytes as well; the chunk total is then restored so the retried kind-0
    // count is compared against it.
    reset();
    chunkTotal_ = total;
    chunked_ = true;
}

void Handshake::reset()
{
    resetState();
    bytes_.clear();
}

// bytes_ is left as it is because the span returned by finish() still points into it.
void Handshake::resetState()
{
    chunkTotal_ = 0;
    chunked_ = false;
    shortChunkSeen_ = false;
    expected_.reset();
    chunkedTransfer_ = false;
    spoiled_ = false;
    shortWriteSeen_ = false;
}

} // namespace quor
