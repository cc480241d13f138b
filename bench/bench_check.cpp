// The check a job runs before the handset is touched, on the full sample workspace (every kind
// of file a job sends, boot files included) and on one 16 MiB packed flash binary, whose
// stream it inflates once without keeping it.
//
//   bench_check --benchmark_counters_tabular=true

#include "BenchImage.h"
#include "cli/SampleWorkspace.h"
#include "engine/JobCheck.h"
#include "images/PackedHeader.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quor::bench::imageBytes;

constexpr std::size_t kLargeImageSize = 16 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

// The sample workspace in a scratch folder, which is the current folder while the benchmark
// runs (the check looks for the boot files there), plus the large image.
struct Workspace {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quor-bench-check-" + std::to_string(getpid()));
    std::filesystem::path previous = std::filesystem::current_path();
    std::uint64_t bytes = 0;

    Workspace()
    {
        if (!quor::writeSampleWorkspace(folder.string()).empty())
            return;
        const auto packed = quor::packImage(imageBytes(kLargeImageSize), quor::PackedHeader{0x0103, 0, 0, 0x100});
        std::ofstream(folder / "large.wpb", std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
        std::filesystem::current_path(folder);
    }
    ~Workspace()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }

    quor::JobOptions options(std::vector<std::string> binFiles) const
    {
        quor::JobOptions options;
        options.workingDir = folder.string();
        options.binFiles = std::move(binFiles);
        return options;
    }
};

const Workspace& workspace()
{
    static const Workspace instance;
    return instance;
}

void runCheck(benchmark::State& state, const quor::JobOptions& options)
{
    quor::JobCheck check;
    for (auto _ : state) {
        check = quor::checkJob(options);
        benchmark::DoNotOptimize(check.plan.data());
    }
    if (!check.passed())
        state.SkipWithError(("the check found a problem: " + check.problems.front().reason).c_str());
    std::uint64_t onDisk = 0;
    for (const quor::PlannedFile& file : check.plan)
        onDisk += file.fileSize;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * onDisk));
    state.counters["files"] = static_cast<double>(check.plan.size());
    state.counters["on_disk_MiB"] = static_cast<double>(onDisk) / kMiB;
}

void BM_CheckSampleWorkspace(benchmark::State& state)
{
    quor::JobOptions options = workspace().options({"firmware.wpb", "firmware.bin"});
    options.e2pFiles = {"params.e2p"};
    options.cusFiles = {"custom.cus", "cus.fdi"};
    options.nandFiles = {"content.wpb"};
    runCheck(state, options);
}

void BM_CheckLargePackedImage(benchmark::State& state)
{
    runCheck(state, workspace().options({"large.wpb"}));
}

} // namespace

BENCHMARK(BM_CheckSampleWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLargePackedImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
