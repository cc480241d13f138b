// Compiling a large parameter file into a sink, beside the scanner alone on the same file:
// how much the grammar, the encoders, the table and the packets add to reading the text.
//
//   ./bench_params --benchmark_min_time=2

#include "params/ParamCompiler.h"
#include "params/ParamLexer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// The loop adds whole blocks until the text reaches 32 MiB, so the file ends up at least this size
// and less than one block larger.
constexpr std::size_t kTargetBytes = 32u << 20;

// A realistic mix: comment headers, single values, long tables over many lines, bit-field
// tables in hexadecimal, free text after values, typed entries with every type and strings.
void appendBlock(std::string& out, std::mt19937& random)
{
    auto value = [&](unsigned limit) { return std::to_string(random() % limit); };
    out += "// ---- battery and radio settings ----\n\n";
    out += "WBattLev1\n" + value(256) + "\n";
    out += "WMsCm3\n" + value(256) + " " + value(256) + " " + value(256) + " " + value(256) + " " + value(256) +
           "   classmark\n";
    out += "WParamPwRamp\n";
    // These lines end in CRLF while the rest end in LF, so the scanner sees both line endings.
    for (int line = 0; line < 11; ++line)
        out += value(65536) + " " + value(65536) + " " + value(256) + " " + value(256) + " 0 0\r\n";
    out += "WNewParamPwRamp // ramp in packed form\n";
    for (int line = 0; line < 22; ++line) {
        char text[64];
        std::snprintf(text, sizeof text, "0x%X 0x%X 0x%X 0x%03X 0x%02X\n", static_cast<unsigned>(random() % 16),
                      static_cast<unsigned>(random() % 16), static_cast<unsigned>(random() % 16),
                      static_cast<unsigned>(random() % 4096), static_cast<unsigned>(random() % 256));
        out += text;
    }
    out += "WDiagState\n";
    for (int line = 0; line < 4; ++line)
        out += "0 " + value(100000) + " 0 " + value(100000) + " 0 " + value(100000) + "\n";
    out += "WLndStack\n";
    for (int line = 0; line < 12; ++line) {
        for (int i = 0; i < 10; ++i)
            out += value(256) + " ";
        out += "\n";
    }
    out += "\nWCalib 0x0120 11 0\n";
    out += value(256) + " " + value(256) + " %u8 -" + value(128) + " %s8\n";
    out += value(65536) + " %u16 -" + value(32768) + " %s16 // gains\n";
    // random() % 90000000 + 10000000 always lies between 10000000 and 99999999, so the text is
    // always "0x" followed by eight decimal digits. Read as hexadecimal, that value fits in %u32.
    out += "0x" + std::to_string(random() % 90000000 + 10000000) + " %u32\n";
    out += "WOperator 0x0130 16 0\n";
    out += "  Quor Mobile   %ascii\n\n";
}

// The file is built on first call from a fixed seed of 7, so every run scans the same text. The
// reserve leaves room for the block that crosses the target. A failed write throws. The destructor
// deletes the file at exit.
const std::string& benchFile()
{
    struct File {
        File()
        {
            path = (std::filesystem::temp_directory_path() / ("quor-bench-params-" + std::to_string(getpid()) + ".e2p"))
                       .string();
            std::mt19937 random(7);
            std::string text;
            text.reserve(kTargetBytes + 4096);
            while (text.size() < kTargetBytes)
                appendBlock(text, random);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!out)
                throw std::runtime_error("cannot write " + path);
            size = static_cast<std::int64_t>(text.size());
        }
        ~File() { std::filesystem::remove(path); }
        std::string path;
        std::int64_t size = 0;
    };
    static const File file;
    return file.path;
}

std::int64_t benchFileSize()
{
    return static_cast<std::int64_t>(std::filesystem::file_size(benchFile()));
}

// Its counts add up across all iterations, so BM_Compile divides them by the iteration count to
// report one compile's packets.
class CountingSink : public quor::ParamSink {
public:
    void sendParameter(std::span<std::uint8_t> frame) override
    {
        ++packets;
        bytes += frame.size();
    }
    std::size_t packets = 0;
    std::size_t bytes = 0;
};

class QuietReporter : public quor::ParamReporter {
public:
    void progress(int percent) override { last = percent; }
    // Keeps only the latest status text. BM_Compile uses it as the error message when a compile
    // fails.
    void status(const std::string& text) override { failure = text; }
    int last = 0;
    std::string failure;
};

void BM_ScanOnly(benchmark::State& state)
{
    const std::string& path = benchFile();
    std::size_t tokens = 0;
    // Opening the stream and building the lexer happen inside the timed loop. next returns 0 at
    // the end of input. tokens adds up across iterations, so the counter divides it by the
    // iteration count.
    for (auto _ : state) {
        std::ifstream stream(path, std::ios::binary);
        quor::ParamLexer lexer(stream);
        quor::SemanticValue value;
        while (lexer.next(value) != 0)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * benchFileSize());
    state.counters["tokens"] =
        benchmark::Counter(static_cast<double>(tokens) / static_cast<double>(state.iterations()));
}

void BM_Compile(benchmark::State& state)
{
    const std::string& path = benchFile();
    const std::int64_t size = benchFileSize();
    CountingSink sink;
    QuietReporter reporter;
    const std::int32_t keepGoing = 1;
    for (auto _ : state) {
        // A fresh compiler is built for each round from the sink, the reporter, the file size and
        // keepGoing. A nonzero result from compile marks the run as failed and returns before the
        // rate and counters are set.
        quor::ParamCompiler compiler(sink, reporter, size, keepGoing);
        if (compiler.compile(path) != 0) {
            state.SkipWithError(reporter.failure.c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["packets"] =
        benchmark::Counter(static_cast<double>(sink.packets) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
