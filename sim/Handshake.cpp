#include "sim/Handshake.h"

#include "link/ByteOrder.h"
#include "link/Protocol.h"

#include <utility>

namespace quor {

std::optional<ControlBlock> parseControlBlock(std::span<const std::uint8_t, 10> block)
{
    if (block[0] != kControlByte0 || block[1] != kControlByte1 || block[3] != 0 || readLe16(block, 4) != 0 ||
        readLe16(block, kControlTrailerOffset) != 1)
        return std::nullopt;
    return ControlBlock{block[kControlKindOffset], readLe16(block, kControlCountOffset)};
}

bool Handshake::announceChunk(std::uint16_t count)
{
    expected_.reset();
    bytes_.clear();
    if (count == 0 || count > kImageChunkSize)
        return false;
    chunkTotal_ += count;
    chunked_ = true;
    return true;
}

bool Handshake::announce(std::uint16_t count)
{
    const bool chunked = std::exchange(chunked_, false);
    const std::uint64_t total = std::exchange(chunkTotal_, 0);
    bytes_.clear();
    overrun_ = false;
    expected_.reset();
    if (chunked && (total & 0xFFFF) != count)
        return false;
    expected_ = chunked ? total : count;
    chunkedTransfer_ = chunked;
    return true;
}

bool Handshake::receive(std::span<const std::uint8_t> bytes)
{
    if (!expected_)
        return false;
    if (bytes_.size() + bytes.size() > *expected_) {
        overrun_ = true;
        return true;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

std::optional<Transfer> Handshake::finish(std::uint16_t count)
{
    std::optional<Transfer> done;
    if (expected_ && !overrun_ && count == 0 && bytes_.size() == *expected_)
        done = Transfer{std::move(bytes_), chunkedTransfer_};
    reset();
    return done;
}

void Handshake::reset()
{
    chunkTotal_ = 0;
    chunked_ = false;
    expected_.reset();
    chunkedTransfer_ = false;
    overrun_ = false;
    bytes_.clear();
}

} // namespace quor
