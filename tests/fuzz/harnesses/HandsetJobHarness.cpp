#include "FuzzHarnesses.h"
#include "engine/DownloadJob.h"
#include "sim/HandsetModel.h"
#include "sim/SimulatorBus.h"
#include "support/jobs/BootFolder.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/PackedImage.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/SimulatedHandset.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

namespace quor::fuzz {

namespace {

// The input read front to back, one decision per event of the link. Once it runs out the
// handset answers as it is.
class InputScript {
public:
    explicit InputScript(Input input) : rest_(input) {}

    std::optional<std::uint8_t> peek() const
    {
        return rest_.empty() ? std::nullopt : std::optional<std::uint8_t>(rest_.front());
    }
    std::optional<std::uint8_t> next()
    {
        if (rest_.empty())
            return std::nullopt;
        const std::uint8_t byte = rest_.front();
        rest_ = rest_.subspan(1);
        return byte;
    }
    std::uint8_t nextOr(std::uint8_t fallback) { return next().value_or(fallback); }
    // From the event that drops the handset off, every call of every channel fails.
    void dropOff() { droppedOff_ = true; }
    bool droppedOff() const { return droppedOff_; }
    std::uint32_t nextWord()
    {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word |= std::uint32_t{nextOr(0)} << (8 * i);
        return word;
    }

private:
    Input rest_;
    bool droppedOff_ = false;
};

// What an event's byte makes of it; every other value lets the event through unchanged, so
// a random input garbles about one event in sixteen.
enum Garble : std::uint8_t {
    kControlStatus = 0xF0, // the status byte becomes the next input byte
    kControlFails = 0xF1,  // the control call fails
    kReadByte = 0xF2,      // one byte of the block (at the next 16 bits) becomes the next byte
    kReadShort = 0xF3,     // the read returns fewer bytes (the next 16 bits, modulo its count)
    kReadLength = 0xF4,    // the block's payload length word becomes the next 32 bits
    kReadFails = 0xF5,     // the read fails
    kWriteFails = 0xF6,    // the write fails
    kDropOff = 0xF7,       // the handset drops off: this call and every later one fails
};

class GarblingChannel : public UsbChannel {
public:
    GarblingChannel(std::shared_ptr<UsbChannel> inner, InputScript& script) : inner_(std::move(inner)), script_(script)
    {
    }

    bool control(std::span<const std::uint8_t, 10> request, std::uint8_t& status) override
    {
        if (droppedNow())
            return false;
        const bool ok = inner_->control(request, status);
        const auto garble = script_.next();
        if (garble == kControlStatus)
            status = script_.nextOr(0);
        return garble == kControlFails ? false : ok;
    }
    bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
    {
        if (droppedNow() || script_.next() == kWriteFails) {
            written = 0;
            return false;
        }
        return inner_->write(bytes, written);
    }
    bool read(std::span<std::uint8_t> buffer, std::size_t& got) override
    {
        if (droppedNow())
            return false;
        const bool ok = inner_->read(buffer, got);
        const auto garble = script_.next();
        if (!ok || garble == kReadFails)
            return false;
        if (garble == kReadByte && got > 0) {
            const std::size_t at = (script_.nextOr(0) | std::size_t{script_.nextOr(0)} << 8) % got;
            buffer[at] = script_.nextOr(0);
        } else if (garble == kReadShort && got > 0) {
            got = (script_.nextOr(0) | std::size_t{script_.nextOr(0)} << 8) % got;
        } else if (garble == kReadLength && got >= 8) {
            const std::uint32_t length = script_.nextWord();
            for (int i = 0; i < 4; ++i)
                buffer[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        return true;
    }
    void close() override { inner_->close(); }

private:
    // Takes no input byte once the handset is gone; otherwise peeks whether this event drops it.
    bool droppedNow()
    {
        if (script_.droppedOff())
            return true;
        if (script_.peek() != kDropOff)
            return false;
        script_.next();
        script_.dropOff();
        return true;
    }

    std::shared_ptr<UsbChannel> inner_;
    InputScript& script_;
};

class GarblingBus : public UsbBus {
public:
    GarblingBus(std::shared_ptr<UsbBus> inner, InputScript& script) : inner_(std::move(inner)), script_(script) {}
    std::vector<std::string> listInterfaces() override { return inner_->listInterfaces(); }
    std::shared_ptr<UsbChannel> open(const std::string& path) override
    {
        auto channel = inner_->open(path);
        return channel ? std::make_shared<GarblingChannel>(std::move(channel), script_) : nullptr;
    }

private:
    std::shared_ptr<UsbBus> inner_;
    InputScript& script_;
};

// A small handset, so that a whole job takes a few milliseconds: 512 KiB of flash with its
// areas inside it.
HandsetConfig smallHandset()
{
    HandsetConfig config;
    config.regions = {{4, 0x1000}, {31, 0x4000}};
    config.areas = {{3, {0x00070000, 0x00010000}}, {5, {0x00040000, 0x00020000}}, {6, {0x00060000, 0x00010000}}};
    config.nandSize = 0x00100000;
    return config;
}

constexpr const char* kUploadName = "upload.bin";

// The job's files and the boot files, made once; the process works in this folder.
struct JobFolder {
    test::BootFolder folder;
    std::set<std::string> files;

    JobFolder()
    {
        folder.write("flash.wpb", test::packedImage(test::imageBytes(20000, 3), 0x00000100));
        folder.write("nand.wpb", test::packedImage(test::imageBytes(10000, 4), 0x01000002));
        folder.write("batt.e2p", std::string("WBattLev2\n7\n"));
        folder.write("a.cus", std::string("WCUSCUST"
                                          "FRED\x03\0\0\0"
                                          "abc",
                                          19));
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            files.insert(entry.path().filename().string());
    }

    // Names that are neither the job's files nor the upload file (whole, or what a cut-short
    // upload read): what a job left behind.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> extra;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (!files.count(name) && name != kUploadName && name != std::string(kUploadName) + ".partial")
                extra.push_back(name);
        }
        return extra;
    }
};

bool saysItFailed(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"fail", "error", "overflow", "can't"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

std::string handsetJob(Input input)
{
    static const JobFolder folder;
    InputScript script(input);
    const std::uint8_t flags = script.nextOr(0);

    JobOptions options;
    options.workingDir = folder.folder.str();
    options.binFiles = {"flash.wpb"};
    options.e2pFiles = {"batt.e2p"};
    options.cusFiles = {"a.cus"};
    options.nandFiles = {"nand.wpb"};
    options.eraseWholeFlash = flags & 1;
    options.eraseObjects = (flags >> 1) & 1;
    options.eraseCustomization = (flags >> 2) & 1;
    options.uploadEnabled = (flags >> 3) & 1;
    options.uploadWhole = (flags >> 4) & 1;
    options.uploadDirectory = folder.folder.str();
    options.uploadFileName = kUploadName;
    options.uploadStartAddress = 0x1000;
    options.uploadSize = 0x9000;

    auto bus =
        std::make_shared<GarblingBus>(std::make_shared<SimulatorBus>(test::makeStrictHandset(smallHandset())), script);
    test::RecordingWindow window;
    auto run = test::makeJobRun(options, bus, &window);
    run->setDebugSink([](std::string_view) {});
    runJob(*run);

    if (window.finishedCount() != 1)
        return "the job's end came " + std::to_string(window.finishedCount()) + " times";
    const JobOutcome outcome = run->outcome();
    if (outcome != JobOutcome::Completed && outcome != JobOutcome::Failed)
        return "the job ended neither completed nor failed";
    // With nothing left to garble after the options the handset answers as it is.
    if (input.size() <= 1 && outcome != JobOutcome::Completed)
        return "a job with a sound handset ended on \"" + window.lastStatus() + "\"";
    if (outcome == JobOutcome::Failed && !saysItFailed(window.lastStatus()))
        return "a failed job ended on \"" + window.lastStatus() + "\"";
    if (const auto extra = folder.leftovers(); !extra.empty())
        return "the job left " + extra.front() + " behind";
    return {};
}

} // namespace quor::fuzz
