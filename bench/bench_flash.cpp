// Flash binary download of a 16 MiB packed image into the in-process simulated handset:
// first write (every sector differs), re-flash (no sector differs), and raw zlib inflate of
// the same stream as the yardstick. The heap is counted to give the job's peak memory.
//
//   bench_flash --benchmark_counters_tabular=true

#include "BenchImage.h"
#include "engine/FlashInfoStep.h"
#include "engine/FlashInfoStore.h"
#include "images/BinaryDownload.h"
#include "images/PackedHeader.h"
#include "job/JobRun.h"
#include "link/Protocol.h"
#include "sim/SimulatorBus.h"

#include <zlib.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// --- Heap counting ----------------------------------------------------------------------------

namespace {

using quor::bench::imageBytes;
// Bytes held by blocks from the replaced operator new, counted by malloc_usable_size rather than
// by the size asked for, so the total matches what the heap really gives out. heapPeak is the
// highest heapInUse seen since it was last set; downloadMeasured resets it before each download.
std::atomic<std::int64_t> heapInUse{0};
std::atomic<std::int64_t> heapPeak{0};

// A zero-byte request is raised to 1 so that malloc returns a real block, as operator new must;
// failure throws bad_alloc. On a failed compare_exchange_weak, peak is reloaded, and the loop
// retries only while this total is still higher, so threads that race here leave the largest total
// in heapPeak.
void* countedAllocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    const auto now = heapInUse += static_cast<std::int64_t>(malloc_usable_size(block));
    for (auto peak = heapPeak.load(); now > peak && !heapPeak.compare_exchange_weak(peak, now);) {
    }
    return block;
}

// Subtracts the same usable size that countedAllocate added for this block, so a new and delete
// pair returns heapInUse to where it was. Null is ignored, as delete of null must do nothing.
void countedFree(void* block) noexcept
{
    if (!block)
        return;
    heapInUse -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}
} // namespace

// Replacing the global forms sends every C++ allocation in the process through the counters,
// including those made by the benchmark library and by the simulated handset. Blocks taken
// straight from malloc do not pass through here.
void* operator new(std::size_t size)
{
    return countedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocate(size);
}
// The nothrow form turns the bad_alloc from countedAllocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* block) noexcept
{
    countedFree(block);
}
void operator delete[](void* block) noexcept
{
    countedFree(block);
}
// The sized forms ignore the size they are passed; countedFree recounts the block with
// malloc_usable_size, so the amount subtracted matches the amount added.
void operator delete(void* block, std::size_t) noexcept
{
    countedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    countedFree(block);
}

// --- The image and the handset ------------------------------------------------------------------

namespace {

constexpr std::size_t kImageSize = 16 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

// Built once per process: the pseudo-random image, its packed form with a default header, and that
// packed form written as fw.bin. The folder name carries the process id, so two runs at once use
// separate folders. The destructor runs at static destruction and deletes the folder.
struct Workload {
    std::filesystem::path folder;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> packed;

    Workload()
        : folder(std::filesystem::temp_directory_path() / ("quor-bench-flash-" + std::to_string(getpid()))),
          image(imageBytes(kImageSize)), packed(quor::packImage(image, quor::PackedHeader{}))
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "fw.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }
    ~Workload() { std::filesystem::remove_all(folder); }
};

const Workload& workload()
{
    // The first call builds the workload. BM_InflateReference calls it before its loop; Session
    // calls it while timing is paused, so packing the image is never timed.
    static const Workload instance;
    return instance;
}

// Keeps only what the download needs: the flash's geometry from its information text.
class QuietWindow : public quor::JobWindow {
public:
    // The same pointer is given to the JobRun, so geometry stored here by deliver is what the
    // job's download reads.
    std::shared_ptr<quor::FlashValues> flash = std::make_shared<quor::FlashValues>();

    bool exists() const override { return true; }
    // Only flash-information reports are parsed; every other message is dropped. Each message is
    // answered with true.
    bool deliver(quor::JobMessage message) override
    {
        if (message.message == quor::WM_JOB_REPORT && message.kind == quor::REPORT_FLASH_INFO)
            store_.storeFlashInfo(message.text, *flash);
        return true;
    }

private:
    quor::FlashInfoStore store_;
};

// A strict handset that does not insist on the boot pauses: the sessions below boot without
// them, since only the download is measured.
std::shared_ptr<quor::HandsetModel> benchHandset()
{
    quor::HandsetConfig config = quor::HandsetConfig::defaults();
    config.protocol.bootstrapPauseMs = 0;
    config.protocol.downloaderPauseMs = 0;
    return std::make_shared<quor::HandsetModel>(config);
}

// A booted session of the handset, with the job that downloads fw.bin.
struct Session {
    QuietWindow window;
    std::unique_ptr<quor::JobRun> job;

    // Opens the link, sends a 600-byte packet and then a 0x9000-byte image, and reads the flash
    // information. The geometry therefore already sits in window.flash when downloadBinaries runs.
    explicit Session(const std::shared_ptr<quor::HandsetModel>& handset)
    {
        quor::JobOptions options;
        options.workingDir = workload().folder.string();
        options.binFiles = {"fw.bin"};
        job = std::make_unique<quor::JobRun>(options, std::make_shared<quor::SimulatorBus>(handset), window.flash,
                                             &window);
        job->link().openLink();
        job->link().sendPacket(std::vector<std::uint8_t>(600, 0x42));
        job->link().sendImage(std::vector<std::uint8_t>(0x9000, 0x24));
        quor::readFlashInfo(*job); // the download needs the flash's geometry
    }
    // Closing the link here ends each iteration's session before the next one opens on the same
    // handset.
    ~Session() { job->link().closeLink(); }
};

// Runs the download and reports what the job itself held at its peak.
bool downloadMeasured(quor::JobRun& job, std::int64_t& peakBytes)
{
    // Setting heapPeak to the current total makes heapPeak minus before the most extra heap held
    // at any moment of the download. For example, at 40 MiB before and a 42.5 MiB peak it gives
    // 2.5 MiB. The largest value over all iterations is kept. Allocations that other threads make
    // meanwhile are counted too.
    const std::int64_t before = heapInUse.load();
    heapPeak = before;
    const bool done = quor::downloadBinaries(job);
    peakBytes = std::max(peakBytes, heapPeak.load() - before);
    return done;
}

// The handset's counters are those of the last session, that is of one download.
void reportHandset(benchmark::State& state, const quor::HandsetModel& handset, std::int64_t peakBytes)
{
    const quor::HandsetCounters counters = handset.counters();
    // The rate counts image bytes, not packed bytes. ru_maxrss is in KiB on Linux, so dividing by
    // 1024 gives MiB. That figure is the whole process's peak, the workload's buffers included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
    state.counters["sectors_programmed"] = static_cast<double>(counters.sectorsProgrammed);
    state.counters["data_packets"] = static_cast<double>(counters.command(quor::CMD_FLASH_DATA));
    state.counters["job_peak_MiB"] = static_cast<double>(peakBytes) / kMiB;
    state.counters["image_MiB"] = static_cast<double>(kImageSize) / kMiB;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["process_maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_InflateReference(benchmark::State& state)
{
    const Workload& work = workload();
    // The output buffer is allocated once, outside the timed loop. uncompress reads length as the
    // room available and writes back the bytes produced. The packed header is skipped so that only
    // the zlib stream is inflated.
    std::vector<std::uint8_t> output(kImageSize);
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(output.size());
        const int result = uncompress(output.data(), &length, work.packed.data() + quor::kPackedHeaderSize,
                                      static_cast<uLong>(work.packed.size() - quor::kPackedHeaderSize));
        if (result != Z_OK || length != kImageSize)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
    state.counters["packed_MiB"] = static_cast<double>(work.packed.size()) / kMiB;
}

void BM_FirstWrite(benchmark::State& state)
{
    auto handset = benchHandset();
    const std::vector<std::uint8_t> stale(kImageSize + 0x20000, 0x00);
    std::int64_t peakBytes = 0;
    for (auto _ : state) {
        // Reloading the stale flash and building the session, which boots and reads flash
        // information, happen with timing paused, so only downloadBinaries is timed.
        state.PauseTiming();
        handset->loadFlash(0, stale); // every sector differs from the image
        Session session(handset);
        state.ResumeTiming();
        if (!downloadMeasured(*session.job, peakBytes)) {
            state.SkipWithError("download failed");
            break;
        }
    }
    reportHandset(state, *handset, peakBytes);
}

void BM_Reflash(benchmark::State& state)
{
    // One unmeasured download first writes the image. Each timed download then finds every sector
    // already equal. The inner braces close that first session before the loop starts.
    auto handset = benchHandset();
    {
        Session first(handset);
        quor::downloadBinaries(*first.job);
    }
    std::int64_t peakBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Session session(handset);
        state.ResumeTiming();
        if (!downloadMeasured(*session.job, peakBytes)) {
            state.SkipWithError("download failed");
            break;
        }
    }
    reportHandset(state, *handset, peakBytes);
}

} // namespace

BENCHMARK(BM_InflateReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Fixed at five iterations, since each one reloads or reboots a whole session.
BENCHMARK(BM_FirstWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reflash)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
