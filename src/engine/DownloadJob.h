#pragma once
// The job controller the window owns: takes the option snapshot at Start, runs the worker,
// and carries the abort handshake. The worker itself works on a JobRun.

#include "engine/JobRun.h"

#include <memory>
#include <thread>

namespace quor {

class DownloadSettings;

class DownloadJob {
public:
    DownloadJob(const DownloadSettings& settings, std::shared_ptr<UsbBus> bus, std::shared_ptr<FlashValues> flash);
    virtual ~DownloadJob(); // stop()

    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    void refreshFromSettings();
    void start(JobWindow* window);
    void stop();
    bool requestAbort();

    void setTiming(JobTiming timing) { timing_ = timing; }
    const JobOptions& options() const { return options_; }
    // How the last run ended (NotRun before the first Start); for front-ends' exit status.
    JobOutcome lastOutcome() const;

private:
    const DownloadSettings& settings_;
    std::shared_ptr<UsbBus> bus_;
    std::shared_ptr<FlashValues> flash_;
    JobTiming timing_;
    JobOptions options_;
    std::shared_ptr<JobRun> run_;
    std::thread thread_;
    std::uint64_t runCount_ = 0;
};

// The worker's routine: the fixed step sequence of one run. Always returns 0.
int runJob(JobRun& job);

} // namespace quor
