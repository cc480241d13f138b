// Inflating the zlib stream of a 16 MiB packed image (the image of bench_flash) with each
// candidate library, the way the download would use it: zlib's and ISA-L's streaming inflaters
// into one reused 128 KiB sector buffer, fed 32 KiB of input at a time (constant memory), and
// libdeflate, which only inflates a whole buffer, into a 16 MiB one. zlib's uncompress into a
// fresh buffer is the yardstick of the link benchmark (bench/link_bench.py).
//
//   bench_inflate --benchmark_counters_tabular=true

#include "BenchImage.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <libdeflate.h>
#include <memory>
#include <vector>

namespace {

using quor::bench::imageBytes;

constexpr std::size_t kImageSize = 16 * 1024 * 1024;
// Output is taken one 128 KiB sector at a time and input fed 32 KiB at a time. For 16 MiB that is
// at least 128 output passes and about one input refill per 32 KiB of the stream.
constexpr std::size_t kSector = 128 * 1024;
constexpr std::size_t kInput = 32 * 1024;

// Built on first call: the image compressed by zlib at the default level, a bare zlib stream with
// no packed header. compressBound gives a buffer the output always fits in; it is then cut to the
// real length.
const std::vector<std::uint8_t>& stream()
{
    static const std::vector<std::uint8_t> packed = [] {
        const auto image = imageBytes(kImageSize);
        uLongf length = compressBound(static_cast<uLong>(image.size()));
        std::vector<std::uint8_t> out(length);
        compress2(out.data(), &length, image.data(), static_cast<uLong>(image.size()), Z_DEFAULT_COMPRESSION);
        out.resize(length);
        return out;
    }();
    return packed;
}

// Only the last iteration's count is checked. Any failure in it sets produced to something other
// than 16 MiB and marks the run as failed.
void finish(benchmark::State& state, std::size_t produced)
{
    if (produced != kImageSize)
        state.SkipWithError("inflate failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

void BM_UncompressFreshBuffer(benchmark::State& state)
{
    const auto& packed = stream();
    std::size_t produced = 0;
    for (auto _ : state) {
        // The buffer is allocated and freed inside the loop, so the allocation's cost is part of
        // each timed round.
        auto* out = static_cast<Bytef*>(std::malloc(kImageSize));
        uLongf length = kImageSize;
        produced = uncompress(out, &length, packed.data(), static_cast<uLong>(packed.size())) == Z_OK ? length : 0;
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    finish(state, produced);
}

void BM_ZlibStreaming(benchmark::State& state)
{
    const auto& packed = stream();
    std::vector<std::uint8_t> sector(kSector);
    std::size_t produced = 0;
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        std::size_t fed = 0;
        produced = 0;
        int result = Z_OK;
        while (result == Z_OK) {
            // Input is refilled only once inflate has used all of it, so at most 32 KiB is exposed
            // at a time. The output pointer is reset every pass, so each sector overwrites the
            // last. The loop stops on any result other than Z_OK, and only Z_STREAM_END counts as
            // success.
            if (z.avail_in == 0 && fed < packed.size()) {
                z.next_in = const_cast<Bytef*>(packed.data() + fed);
                z.avail_in = static_cast<uInt>(std::min(kInput, packed.size() - fed));
                fed += z.avail_in;
            }
            z.next_out = sector.data();
            z.avail_out = static_cast<uInt>(sector.size());
            result = inflate(&z, Z_NO_FLUSH);
            produced += sector.size() - z.avail_out;
            benchmark::DoNotOptimize(sector.data());
        }
        if (result != Z_STREAM_END)
            produced = 0;
        inflateEnd(&z);
    }
    finish(state, produced);
}

void BM_IsalStreaming(benchmark::State& state)
{
    const auto& packed = stream();
    std::vector<std::uint8_t> sector(kSector);
    // The inflate state is allocated once, outside the timed loop, and reset with
    // isal_inflate_init each round. ISAL_ZLIB makes it read the zlib header and trailer rather
    // than a raw deflate stream.
    auto isal = std::make_unique<inflate_state>();
    std::size_t produced = 0;
    for (auto _ : state) {
        isal_inflate_init(isal.get());
        isal->crc_flag = ISAL_ZLIB;
        std::size_t fed = 0;
        produced = 0;
        // The loop stops when the final block is done. Any return other than ISAL_DECOMP_OK marks
        // the round as failed by zeroing produced.
        while (isal->block_state != ISAL_BLOCK_FINISH) {
            if (isal->avail_in == 0 && fed < packed.size()) {
                isal->next_in = const_cast<std::uint8_t*>(packed.data() + fed);
                isal->avail_in = static_cast<std::uint32_t>(std::min(kInput, packed.size() - fed));
                fed += isal->avail_in;
            }
            isal->next_out = sector.data();
            isal->avail_out = static_cast<std::uint32_t>(sector.size());
            if (isal_inflate(isal.get()) != ISAL_DECOMP_OK) {
                produced = 0;
                break;
            }
            produced += sector.size() - isal->avail_out;
            benchmark::DoNotOptimize(sector.data());
        }
    }
    finish(state, produced);
}

void BM_LibdeflateWholeBuffer(benchmark::State& state)
{
    const auto& packed = stream();
    std::vector<std::uint8_t> image(kImageSize);
    // The decompressor is allocated once, outside the timed loop. The output buffer is exactly 16
    // MiB, so the whole image has to fit in one call; length receives the bytes actually written.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::size_t produced = 0;
    for (auto _ : state) {
        std::size_t length = 0;
        produced = libdeflate_zlib_decompress(decompressor, packed.data(), packed.size(), image.data(), image.size(),
                                              &length) == LIBDEFLATE_SUCCESS
                       ? length
                       : 0;
        benchmark::DoNotOptimize(image.data());
    }
    libdeflate_free_decompressor(decompressor);
    finish(state, produced);
}

} // namespace

BENCHMARK(BM_UncompressFreshBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibStreaming)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IsalStreaming)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibdeflateWholeBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
