// Whole jobs against a simulated handset whose answers are now and then garbled: status bytes
// replaced, response bytes overwritten, reads cut short. Whatever the handset says, the job
// must end, on its own, and a job that failed must say so in its last status text (the steps
// before it may have ended with "... successfully").

#include "engine/DownloadJob.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// One generator per job, shared by its channels; the worker is the only caller in practice.
class Garbler {
public:
    Garbler(unsigned seed, double chance) : random_(seed), chance_(chance) {}

    bool strikes()
    {
        std::lock_guard lock(mutex_);
        return std::bernoulli_distribution(chance_)(random_);
    }
    std::size_t below(std::size_t bound)
    {
        std::lock_guard lock(mutex_);
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }

private:
    std::mutex mutex_;
    std::mt19937 random_;
    double chance_;
};

class GarblingChannel : public UsbChannel {
public:
    GarblingChannel(std::shared_ptr<UsbChannel> inner, std::shared_ptr<Garbler> garbler)
        : inner_(std::move(inner)), garbler_(std::move(garbler))
    {
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        const bool ok = inner_->control(request, status);
        if (ok && garbler_->strikes())
            status = static_cast<std::uint8_t>(garbler_->below(256));
        return ok;
    }
    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        return inner_->write(bytes, written);
    }
    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        const bool ok = inner_->read(buffer, got);
        if (ok && got > 0 && garbler_->strikes())
            buffer[garbler_->below(got)] = static_cast<std::uint8_t>(garbler_->below(256));
        if (ok && got > 1 && garbler_->strikes())
            got = garbler_->below(got);
        return ok;
    }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<UsbChannel> inner_;
    std::shared_ptr<Garbler> garbler_;
};

class GarblingBus : public UsbBus {
public:
    GarblingBus(std::shared_ptr<UsbBus> inner, std::shared_ptr<Garbler> garbler)
        : inner_(std::move(inner)), garbler_(std::move(garbler))
    {
    }

    std::vector<std::string> listInterfaces() override { return inner_->listInterfaces(); }
    std::shared_ptr<UsbChannel> open(const std::string& path) override
    {
        auto channel = inner_->open(path);
        return channel ? std::make_shared<GarblingChannel>(std::move(channel), garbler_) : nullptr;
    }

private:
    std::shared_ptr<UsbBus> inner_;
    std::shared_ptr<Garbler> garbler_;
};

bool saysItFailed(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("fail") != std::string::npos || text.find("error") != std::string::npos;
}

TEST(GarbledHandset, EveryJobEndsAndAFailureHasTheLastWord)
{
    BootFolder folder;
    folder.write("flash.wpb", packedImage(imageBytes(150000, 3), 0x00000100));
    folder.write("nand.wpb", packedImage(imageBytes(40000, 4), 0x01000002));
    folder.write("batt.e2p", "WBattLev2\n7\n");
    folder.write("a.cus", std::string("WCUSCUST"
                                      "FRED\x03\0\0\0"
                                      "abc",
                                      19));

    int failed = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto garbler = std::make_shared<Garbler>(seed, 0.02);
        auto handset = makeStrictHandset();
        auto bus = std::make_shared<GarblingBus>(std::make_shared<SimulatorBus>(handset), garbler);
        JobOptions options;
        options.workingDir = folder.str();
        options.binFiles = {"flash.wpb"};
        options.e2pFiles = {"batt.e2p"};
        options.cusFiles = {"a.cus"};
        options.nandFiles = {"nand.wpb"};
        options.eraseObjects = seed % 2 != 0;
        options.eraseCustomization = seed % 3 == 0;
        options.uploadEnabled = seed % 4 == 0;
        options.uploadDirectory = folder.str();
        options.uploadFileName = "upload.bin";
        options.uploadStartAddress = 0x1000;
        options.uploadSize = 0x9000;
        RecordingWindow window;
        DownloadJob job(bus, window.flashValues());
        job.setDebugSink([](std::string_view) {});

        const JobOutcome outcome = runToEnd(job, &window, options, fastTiming(), 60s);

        ASSERT_NE(outcome, JobOutcome::Running) << "still running after \"" << window.lastStatus() << '"';
        ASSERT_TRUE(window.finished());
        if (outcome == JobOutcome::Failed) {
            ++failed;
            EXPECT_TRUE(saysItFailed(window.lastStatus())) << window.lastStatus();
        } else {
            EXPECT_EQ(outcome, JobOutcome::Completed);
        }
        // A garbled answer may lead the tool to a step the handset did not expect (a read
        // where none is owed, a finalize command after one that went missing), but never to
        // a frame, header or control request of the wrong shape.
        EXPECT_TRUE(sawNoFramingViolation(*handset));
    }
    EXPECT_GT(failed, 0) << "the answers were never garbled enough to fail a job";
}

} // namespace
} // namespace quor::test
