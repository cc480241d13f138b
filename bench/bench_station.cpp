// A flashing station in one process: N = 1, 2, 4 and 8 in-process simulated handsets, each
// with a link paced like a full-speed USB handset, get the same packed image at the same time,
// one whole job (boot, flash information, download) per handset. The link is the limit, not
// the host: the total throughput should grow with N, and the host's CPU per handset stay small.
//
//   bench_station --benchmark_counters_tabular=true

#include "BenchImage.h"
#include "ProcessCpu.h"
#include "engine/DownloadJob.h"
#include "images/PackedHeader.h"
#include "sim/SimulatorBus.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quor::bench::cpuSeconds;
using quor::bench::imageBytes;

constexpr std::size_t kImageSize = 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

// The working folder: the packed image and the two boot files, which the job reads from the
// current folder.
struct Workload {
    std::filesystem::path folder;
    std::filesystem::path previous = std::filesystem::current_path();

    Workload() : folder(std::filesystem::temp_directory_path() / ("quor-bench-station-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        write("fw.wpb", quor::packImage(imageBytes(kImageSize), quor::PackedHeader{}));
        write("bootrom_c.bin", std::vector<std::uint8_t>(600, 0x42));
        write("quor_downloader.bin", std::vector<std::uint8_t>(0x9000, 0x24));
        std::filesystem::current_path(folder);
    }
    ~Workload()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    void write(const char* name, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

const Workload& workload()
{
    static const Workload instance;
    return instance;
}

class QuietWindow : public quor::JobWindow {
public:
    bool exists() const override { return true; }
    bool deliver(quor::JobMessage) override { return true; } // dropping a sent report answers it
};

// A full-speed handset, as `timing.preset = full-speed` makes one.
std::shared_ptr<quor::HandsetModel> stationHandset()
{
    quor::HandsetConfig config = quor::HandsetConfig::defaults();
    config.setLinkSpeed(quor::HandsetConfig::LinkSpeed::Full);
    return std::make_shared<quor::HandsetModel>(config);
}

// One station slot: a handset and the job that flashes it.
struct Slot {
    std::shared_ptr<quor::HandsetModel> handset = stationHandset();
    QuietWindow window;
    std::unique_ptr<quor::DownloadJob> job;
};

void BM_Station(benchmark::State& state)
{
    const auto handsets = static_cast<std::size_t>(state.range(0));
    quor::JobOptions options;
    options.workingDir = workload().folder.string();
    options.binFiles = {"fw.wpb"};
    double cpu = 0;
    bool failed = false;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Slot>> slots;
        for (std::size_t i = 0; i < handsets; ++i) {
            auto slot = std::make_unique<Slot>();
            slot->job = std::make_unique<quor::DownloadJob>(
                std::make_shared<quor::SimulatorBus>(slot->handset, "h" + std::to_string(i)), nullptr);
            slots.push_back(std::move(slot));
        }
        const double cpuBefore = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        for (auto& slot : slots)
            slot->job->start(&slot->window, options);
        for (auto& slot : slots) {
            slot->job->waitFinished(std::chrono::minutes(10));
            failed = failed || slot->job->lastOutcome() != quor::JobOutcome::Completed;
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(wall.count());
        cpu += cpuSeconds() - cpuBefore;
    }
    if (failed)
        state.SkipWithError("a job did not complete");
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * handsets * kImageSize));
    state.counters["handsets"] = static_cast<double>(handsets);
    state.counters["image_MiB"] = kImageSize / kMiB;
    // Per second of wall time: the bytes of every handset together.
    state.counters["total_MiB_s"] =
        benchmark::Counter(static_cast<double>(handsets) * kImageSize / kMiB * iterations, benchmark::Counter::kIsRate);
    // The host's work for one handset's job, tool and simulated handset together.
    state.counters["cpu_ms_per_handset"] = cpu / iterations / static_cast<double>(handsets) * 1000.0;
}

} // namespace

BENCHMARK(BM_Station)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
