#pragma once
// The zlib stream of a packed image, inflated piece by piece as the caller asks for bytes.
// Inflating is done by ISA-L's igzip (several times faster than zlib here, see
// docs/performance.md); it checks the zlib header and the Adler-32 trailer itself.

#include "images/ImageFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct inflate_state;

namespace quor {

inline constexpr std::size_t kInflateReadSize = 32768;

class InflateStream {
public:
    // `file` must be open() and stay so; the stream reads it from its position on.
    explicit InflateStream(ImageFile& file);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Fills all of `into` with the next inflated bytes. False when the stream is corrupt or
    // ends first (the file ends, or the stream's own end comes before).
    bool fill(std::span<std::uint8_t> into);
    // Whether the stream ends right here, its trailer checked: false when it holds more data,
    // is corrupt, or the file ends inside it. Bytes of the file after the stream's end are
    // not the image's and are never looked at.
    bool endsHere();

    // Inflates what comes next into `out`, at least one byte unless the stream ends or breaks
    // first: how many bytes came, and whether the stream has ended (its trailer checked), is
    // broken (corrupt, or the file ends inside it), or has more.
    struct Piece {
        enum class State { More, Ended, Broken };
        std::size_t produced = 0;
        State state = State::More;
    };
    Piece readSome(std::span<std::uint8_t> out);

private:
    enum class Step { Progress, NeedsInput, Failed };
    // One call of the inflater into `out`; `produced` is what it wrote.
    Step inflateInto(std::span<std::uint8_t> out, std::size_t& produced);
    bool refill();
    bool finished() const;

    static constexpr unsigned kMaxWindowField = 7; // CINFO of the zlib header: a 32 KiB window

    ImageFile& file_;
    bool headerSeen_ = false;
    std::unique_ptr<inflate_state> state_;
    std::unique_ptr<std::array<std::uint8_t, kInflateReadSize>> input_;
};

} // namespace quor
