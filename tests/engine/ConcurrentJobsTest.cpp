// Several jobs in one process at the same time, as a flashing station runs them: each has its
// own handset, link, worker, window and flash values, and none sees another's.

#include "FullJob.h"
#include "engine/DownloadJob.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// One station slot: a handset of its own geometry and everything its job owns.
struct Slot {
    Slot(const std::vector<FlashRegion>& regions, const JobOptions& base)
        : handset(makeStrictHandset(withRegions(regions))), options(base)
    {
        job = std::make_unique<DownloadJob>(std::make_shared<SimulatorBus>(handset), window.flashValues());
        job->setTiming(fastTiming());
    }

    static HandsetConfig withRegions(const std::vector<FlashRegion>& regions)
    {
        HandsetConfig config = HandsetConfig::defaults();
        config.regions = regions;
        return config;
    }

    std::shared_ptr<HandsetModel> handset;
    JobOptions options;
    RecordingWindow window;
    std::unique_ptr<DownloadJob> job;
};

// The geometries differ in every flash value; all are 32 MiB so the default areas fit.
// A job that read another's largest sector size would size its read-back buffer wrongly
// (too small for the 256 KiB sectors), and one that read another's sector count would post
// the whole-flash erase progress at another pace.
TEST(ConcurrentJobs, EachJobKeepsItsOwnHandsetAndFlashValues)
{
    FullJobFolder folder;
    JobOptions base = folder.options(EraseKind::WholeFlash);
    base.uploadEnabled = false; // the erase's progress comes first
    std::vector<std::unique_ptr<Slot>> slots;
    slots.push_back(std::make_unique<Slot>(std::vector<FlashRegion>{{4, 0x8000}, {255, 0x20000}}, base));
    slots.push_back(std::make_unique<Slot>(std::vector<FlashRegion>{{512, 0x10000}}, base));
    slots.push_back(std::make_unique<Slot>(std::vector<FlashRegion>{{128, 0x40000}}, base));

    // Every worker is held inside its flash information step until all of them are there:
    // the jobs are then certainly running at the same time, not one after the other.
    for (auto& slot : slots)
        slot->window.holdSentReports(true);
    for (auto& slot : slots)
        slot->job->start(&slot->window, slot->options);
    for (auto& slot : slots)
        ASSERT_TRUE(slot->window.waitForHeldReport(10s));
    for (auto& slot : slots)
        slot->window.holdSentReports(false);

    for (auto& slot : slots) {
        ASSERT_TRUE(slot->window.waitFinished(60s));
        EXPECT_EQ(slot->window.finishedOutcome(), JobOutcome::Completed) << slot->window.lastStatus();
        EXPECT_EQ(slot->window.lastStatus(), FullJobFolder::kLastText);
    }

    const HandsetState reference = stateOf(*slots.front()->handset);
    for (auto& slot : slots) {
        const HandsetConfig& config = slot->handset->config();
        const FlashValues& values = *slot->window.flashValues();
        EXPECT_EQ(values.flashRomSize, config.flashSize());
        EXPECT_EQ(values.flashMaxSectorSize, config.maxSectorSize());
        EXPECT_EQ(values.flashMaxSectorCount, config.sectorCount());
        // One erase poll per sector of its own handset, the last before the done answer at 100.
        EXPECT_EQ(slot->handset->counters().sectorsErased, config.sectorCount());
        const std::vector<int> progress = slot->window.progress();
        const auto percentAt = [&](std::size_t i) { return i < progress.size() ? progress[i] : -1; };
        EXPECT_EQ(percentAt(config.sectorCount() - 1), 100);
        EXPECT_LT(percentAt(config.sectorCount() - 2), 100);
        // Same files, same result, whatever the geometry.
        EXPECT_EQ(stateOf(*slot->handset), reference);
        expectNoViolations(*slot->handset);
    }
}

} // namespace
} // namespace quor::test
