#pragma once
// The fixture of the emulated-bus tests: a testbed, the real libusb bus, and a way to run a
// whole job over any bus and keep what the window saw.

#include "engine/DownloadJob.h"
#include "job/JobOptions.h"
#include "link/LibusbBus.h"
#include "support/jobs/SimulatedHandset.h"
#include "support/usb/EmulatedUsb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {

// What one job left in the window.
struct JobReport {
    JobOutcome outcome = JobOutcome::NotRun;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::vector<std::string> flashInfo;
    std::vector<std::string> nandInfo;

    bool operator==(const JobReport&) const = default;
};

// Starts a DownloadJob of the options over the bus and waits for its end.
JobReport runWholeJob(std::shared_ptr<UsbBus> bus, const JobOptions& options,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

class EmulatedBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testbed.emulating()) << "the emulated bus needs umockdev's preload: run under umockdev-wrapper";
    }
    // Whatever a test did over the emulated bus, the handsets on it saw no protocol violation.
    void TearDown() override
    {
        for (const auto& model : models_)
            expectNoViolations(*model);
    }

    EmulatedHandset& addHandset(std::shared_ptr<HandsetModel> model, UsbPlace place = {})
    {
        models_.push_back(model);
        EmulatedHandset& handset = testbed.addHandset(std::move(model), place);
        EXPECT_TRUE(handset.attached());
        return handset;
    }

    UsbTestbed testbed;
    std::shared_ptr<LibusbBus> bus = std::make_shared<LibusbBus>();

private:
    std::vector<std::shared_ptr<HandsetModel>> models_;
};

} // namespace quor::test
