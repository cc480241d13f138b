#pragma once
// The simulated handset as the job tests attach it, and the one check every such test makes.
//
// The handset is strict, and requires the boot pauses that the test's timing gives the tool
// (fastTiming() by default): the tests run fast and the pauses are still checked.
//
//   auto handset = makeStrictHandset();
//   DownloadJob job(std::make_shared<SimulatorBus>(handset), window.flashValues());
//   runToEnd(job, &window, options);
//   expectNoViolations(*handset);        // or in the fixture's TearDown / the rig's destructor

#include "job/JobRun.h"
#include "sim/HandsetModel.h"
#include "support/jobs/JobHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quor::test {

// `config` with strict checks and the pauses of `timing` as the handset's required ones.
HandsetConfig strictHandsetConfig(HandsetConfig config = HandsetConfig::defaults(),
                                  const JobTiming& timing = fastTiming());
std::shared_ptr<HandsetModel> makeStrictHandset(HandsetConfig config = HandsetConfig::defaults(),
                                                const JobTiming& timing = fastTiming());

// Every violation the handset saw, one per line; empty when it saw none.
std::string violationReport(const HandsetModel& handset);
// Success when the handset saw no violation, else a failure that lists them.
::testing::AssertionResult sawNoViolation(const HandsetModel& handset);
// The same for the framing rules only: what a tool sends whatever answers it got.
::testing::AssertionResult sawNoFramingViolation(const HandsetModel& handset);
// EXPECT_TRUE(sawNoViolation(handset)), for fixtures and rigs.
void expectNoViolations(const HandsetModel& handset);

} // namespace quor::test
