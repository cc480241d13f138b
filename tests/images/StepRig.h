#pragma once
// One step under test: a scratch working folder, a command-level scripted handset, a window
// that records the reports, and the run that joins them (link open, on the test's thread).

#include "CommandHandset.h"
#include "job/JobRun.h"
#include "support/TempDir.h"
#include "support/jobs/RecordingWindow.h"

#include <memory>
#include <string>
#include <vector>

namespace quor::test {

struct StepRig {
    TempDir dir;
    CommandHandset handset;
    std::shared_ptr<FlashValues> flash = std::make_shared<FlashValues>();
    RecordingWindow window{flash};
    std::unique_ptr<JobRun> job;

    JobRun& start(JobOptions options = {})
    {
        options.workingDir = dir.str();
        job = std::make_unique<JobRun>(std::move(options), handset.bus(), flash, &window);
        job->link().openLink();
        return *job;
    }

    // Answers the flash commands from the NOR model.
    void useNor(SimpleNor& nor)
    {
        handset.onPacket([this, &nor](const SentPacket& packet) { return nor.answer(handset, packet); });
    }
};

} // namespace quor::test
