// The desktop window as a station: N in-process simulated handsets, each paced like a
// full-speed USB handset, attached to one main window, and one press of Start. With one
// handset the window runs its own single job; with more, the station view runs a job per
// handset. The window's event loop is probed throughout: a thread posts a timestamped event
// to it every 10 ms, and the time each waits until the loop handles it is how long the window
// would leave a click or a repaint unanswered.
//
//   station_window_bench [--handsets 1,4,8] [--rounds 2] [--image-kib 1024]
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The jobs' records go
// to a temporary folder, as do the settings.

#include "BenchImage.h"
#include "ProcessCpu.h"
#include "app/MainDialog.h"
#include "app/StatusLine.h"
#include "app/station/Station.h"
#include "images/PackedHeader.h"
#include "link/CombinedBus.h"
#include "sim/SimulatorBus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quor::bench::cpuSeconds;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
    std::vector<int> handsets{1, 4, 8};
    int rounds = 2;
    std::size_t imageBytes = 1024 * 1024;
};

std::vector<int> numbersOf(const std::string& list)
{
    std::vector<int> numbers;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        numbers.push_back(std::stoi(list.substr(at, comma - at)));
        at = comma + 1;
    }
    return numbers;
}

Options optionsFrom(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--handsets")
            options.handsets = numbersOf(value);
        else if (name == "--rounds")
            options.rounds = std::stoi(value);
        else if (name == "--image-kib")
            options.imageBytes = static_cast<std::size_t>(std::stoul(value)) * 1024;
        else {
            std::fprintf(stderr, "usage: %s [--handsets 1,4,8] [--rounds 2] [--image-kib 1024]\n", argv[0]);
            std::exit(2);
        }
    }
    return options;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// The working folder with the packed image and the boot files, the settings that select the
// image, and a home for the records; removed at the end.
class Workload {
public:
    explicit Workload(std::size_t imageBytes)
        : root_(std::filesystem::temp_directory_path() / ("quor-window-bench-" + std::to_string(getpid())))
    {
        const auto folder = root_ / "work";
        std::filesystem::create_directories(folder);
        writeFile(folder / "fw.wpb", quor::packImage(quor::bench::imageBytes(imageBytes), quor::PackedHeader{}));
        writeFile(folder / "bootrom_c.bin", std::vector<std::uint8_t>(600, 0x42));
        writeFile(folder / "quor_downloader.bin", std::vector<std::uint8_t>(0x9000, 0x24));
        writeFile(settingsPath(), "[Download]\nWorking Dir=" + folder.string() +
                                      "\nWorking Dirs Number=1\n"
                                      "Working Dir #0=" +
                                      folder.string() +
                                      "\nBin Files Number=1\nBin File #0=fw.wpb\n"
                                      "[Advanced]\nBoot Files Folder=" +
                                      folder.string() + "\n");
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    ~Workload() { std::filesystem::remove_all(root_); }
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    std::string settingsPath() const { return (root_ / "QuorDownloader.ini").string(); }

private:
    std::filesystem::path root_;
};

// Posts a timestamped call to the event loop every 10 ms and keeps how long each waited.
class LoopProbe {
public:
    explicit LoopProbe(QObject* receiver) : receiver_(receiver), thread_([this] { run(); }) {}
    ~LoopProbe()
    {
        stop_ = true;
        thread_.join();
    }
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;

    // The waits seen so far, in milliseconds, longest last.
    std::vector<double> sortedWaits()
    {
        std::lock_guard lock(mutex_);
        std::vector<double> waits = waits_;
        std::sort(waits.begin(), waits.end());
        return waits;
    }

private:
    void run()
    {
        for (auto due = Clock::now(); !stop_; due += 10ms) {
            std::this_thread::sleep_until(due);
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                receiver_,
                [this, posted] {
                    const std::chrono::duration<double, std::milli> waited = Clock::now() - posted;
                    std::lock_guard lock(mutex_);
                    waits_.push_back(waited.count());
                },
                Qt::QueuedConnection);
        }
    }

    QObject* receiver_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> waits_;
    std::thread thread_; // last: it starts once the rest is in place
};

struct RoundResult {
    double wall = 0;
    double cpu = 0;
    bool completed = false;
    double maxWait = 0;
    double p99Wait = 0;
};

bool everyJobCompleted(const quor::MainDialog& dialog, int handsets)
{
    if (handsets == 1) {
        const auto* status = dialog.findChild<quor::StatusLine*>(QStringLiteral("statusLine_1015"));
        return status && status->text() == QStringLiteral("fw.wpb is downloaded successfully");
    }
    int completed = 0;
    for (const quor::StationRow& row : dialog.station().session().rows())
        completed += row.outcome == quor::JobOutcome::Completed ? 1 : 0;
    return completed == handsets;
}

// Waits in the event loop until the window is idle again.
void waitIdle(const quor::MainDialog& dialog)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog.isRunning() && !dialog.isAborting())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
}

RoundResult oneRound(const Workload& workload, int handsets)
{
    std::vector<std::shared_ptr<quor::UsbBus>> ports;
    for (int i = 0; i < handsets; ++i) {
        quor::HandsetConfig config = quor::HandsetConfig::defaults();
        config.setLinkSpeed(quor::HandsetConfig::LinkSpeed::Full);
        ports.push_back(std::make_shared<quor::SimulatorBus>(std::make_shared<quor::HandsetModel>(config),
                                                             "h" + std::to_string(i)));
    }
    quor::MainDialog dialog(workload.settingsPath(), std::make_shared<quor::CombinedBus>(ports), nullptr);
    dialog.show();
    QApplication::processEvents();

    RoundResult result;
    LoopProbe probe(&dialog);
    const double cpuBefore = cpuSeconds();
    const auto started = Clock::now();
    dialog.onStartAbort();
    waitIdle(dialog);
    result.wall = std::chrono::duration<double>(Clock::now() - started).count();
    result.cpu = cpuSeconds() - cpuBefore;
    result.completed = everyJobCompleted(dialog, handsets);
    const std::vector<double> waits = probe.sortedWaits();
    if (!waits.empty()) {
        result.maxWait = waits.back();
        result.p99Wait = waits[waits.size() * 99 / 100];
    }
    dialog.shutDown();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const Options options = optionsFrom(argc, argv);
    const Workload workload(options.imageBytes);
    QApplication application(argc, argv);

    std::printf("%zu KiB packed image per handset, each handset paced at full speed; best wall of %d rounds\n\n",
                options.imageBytes / 1024, options.rounds);
    std::printf("handsets   wall    total MiB/s  x one handset  (x N)   loop wait max / p99   CPU per handset\n");
    double oneHandset = 0;
    for (const int handsets : options.handsets) {
        RoundResult best;
        double worstWait = 0;
        for (int round = 0; round < options.rounds; ++round) {
            const RoundResult result = oneRound(workload, handsets);
            if (!result.completed) {
                std::fprintf(stderr, "a job of %d handsets did not complete\n", handsets);
                return 1;
            }
            worstWait = std::max(worstWait, result.maxWait);
            if (round == 0 || result.wall < best.wall)
                best = result;
        }
        const double throughput = handsets * static_cast<double>(options.imageBytes) / kMiB / best.wall;
        if (handsets == 1)
            oneHandset = throughput;
        const double relative = oneHandset > 0 ? throughput / oneHandset : 0;
        std::printf("%8d  %6.2f s  %11.3f  %13.2f  (%.2f)   %6.1f / %5.1f ms    %6.0f ms\n", handsets, best.wall,
                    throughput, relative, relative / handsets, worstWait, best.p99Wait, best.cpu / handsets * 1000.0);
    }
    return 0;
}
