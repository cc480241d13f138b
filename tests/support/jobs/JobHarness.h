#pragma once
// Running jobs in tests: one run synchronously on the calling thread, or a whole DownloadJob
// to its end, with timings short enough for a test.
//
//   BootFolder folder;
//   auto handset = std::make_shared<ScriptedHandset>();
//   handset->setFlashInfo(typicalFlashInfo());
//   RecordingWindow window;
//   auto run = makeJobRun(JobOptions{}, handset, &window);
//   EXPECT_EQ(runJobHere(*run), JobOutcome::Completed);

#include "engine/DownloadJob.h"
#include "job/JobRun.h"
#include "support/jobs/RecordingWindow.h"

#include <chrono>
#include <memory>

namespace quor::test {

// Boot pauses of 5 and 8 ms (a strict simulated handset made with strictHandsetConfig()
// requires the same), 300 ms to acknowledge an abort, 2 s for a stopped worker to end.
JobTiming fastTiming();
// The same boots for the window's jobs, with an abort and stop wait of 2 s each: long enough for
// a window's handshake under a loaded test run, short enough to give a stalled handset up fast.
JobTiming windowTiming();

// A run with its own link on the bus. It reads the window's flash values, or fresh ones when
// there is no window.
std::shared_ptr<JobRun> makeJobRun(JobOptions options, std::shared_ptr<UsbBus> bus, RecordingWindow* window,
                                   JobTiming timing = fastTiming());
std::shared_ptr<JobRun> makeJobRun(JobOptions options, std::shared_ptr<UsbBus> bus, JobWindow* window,
                                   std::shared_ptr<FlashValues> flash, JobTiming timing = fastTiming());

// Runs the whole step sequence on this thread and returns how it ended.
JobOutcome runJobHere(JobRun& run);

// Gives the job the timing, starts it on the options and waits for its worker to end; the
// outcome, or Running when it did not end within the timeout.
JobOutcome runToEnd(DownloadJob& job, JobWindow* window, const JobOptions& options, JobTiming timing = fastTiming(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace quor::test
