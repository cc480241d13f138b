#include "images/InflateStream.h"

#include <climits>
#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace quor {

InflateStream::InflateStream(ImageFile& file)
    : file_(file), state_(std::make_unique<inflate_state>()),
      input_(std::make_unique<std::array<std::uint8_t, kInflateReadSize>>())
{
    isal_inflate_init(state_.get());
    // The zlib wrapper: the header is parsed and the Adler-32 trailer verified by the library.
    state_->crc_flag = ISAL_ZLIB;
}

InflateStream::~InflateStream() = default;

bool InflateStream::finished() const
{
    return state_->block_state == ISAL_BLOCK_FINISH;
}

bool InflateStream::refill()
{
    const std::size_t got = file_.read(*input_);
    state_->next_in = input_->data();
    state_->avail_in = static_cast<std::uint32_t>(got);
    // The library takes a window field over 32 KiB (CINFO above 7) that zlib refuses as an
    // invalid window size: such a stream is not zlib's, and is refused the same.
    if (!headerSeen_ && got > 0) {
        headerSeen_ = true;
        if ((input_->front() >> 4) > kMaxWindowField)
            return false;
    }
    return got > 0;
}

InflateStream::Step InflateStream::inflateInto(std::span<std::uint8_t> out, std::size_t& produced)
{
    // avail_out is 32 bits wide; a larger span is filled over several calls.
    const auto space = static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), UINT32_MAX));
    const std::uint32_t inBefore = state_->avail_in;
    state_->next_out = out.data();
    state_->avail_out = space;
    const int result = isal_inflate(state_.get());
    produced = space - state_->avail_out;
    if (result != ISAL_DECOMP_OK)
        return Step::Failed;
    if (produced > 0 || finished())
        return Step::Progress;
    // Nothing came out. Unlike zlib, the library does not say that it wants input: it has taken
    // all there was, or, with input left over, it is stuck on it (never seen; treated as corrupt).
    if (state_->avail_in == 0)
        return Step::NeedsInput;
    return state_->avail_in == inBefore ? Step::Failed : Step::Progress;
}

bool InflateStream::fill(std::span<std::uint8_t> into)
{
    while (!into.empty()) {
        const Piece piece = readSome(into);
        if (piece.state == Piece::State::Broken)
            return false;
        into = into.subspan(piece.produced);
        if (piece.state == Piece::State::Ended && !into.empty())
            return false; // the stream ended before the image did
    }
    return true;
}

bool InflateStream::endsHere()
{
    // The last blocks and the trailer may still be ahead of the last byte of data: a room of
    // one byte shows whether more data would come out of them.
    std::array<std::uint8_t, 1> spare{};
    const Piece piece = readSome(spare);
    return piece.state == Piece::State::Ended && piece.produced == 0;
}

InflateStream::Piece InflateStream::readSome(std::span<std::uint8_t> out)
{
    for (;;) {
        if (finished())
            return {0, Piece::State::Ended};
        std::size_t produced = 0;
        switch (inflateInto(out, produced)) {
        case Step::Failed:
            return {produced, Piece::State::Broken};
        case Step::NeedsInput:
            if (!refill())
                return {0, Piece::State::Broken};
            break;
        case Step::Progress:
            if (produced > 0 || finished())
                return {produced, finished() ? Piece::State::Ended : Piece::State::More};
            break;
        }
    }
}

} // namespace quor
