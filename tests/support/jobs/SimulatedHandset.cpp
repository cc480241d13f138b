/*
 * Builds strict simulated handsets whose required boot pauses come from a job timing. It also
 * turns the protocol violations a HandsetModel recorded into a text report or a gtest assertion
 * result.
 */
#include "support/jobs/SimulatedHandset.h"

#include <algorithm>
#include <utility>

namespace quor::test {

namespace {

std::uint32_t milliseconds(std::chrono::milliseconds pause)
{
    // Negative durations are clamped before the unsigned cast; for example, -5 ms becomes 0 rather
    // than wrapping to a huge value.
    return static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(pause.count(), 0));
}

::testing::AssertionResult noneOf(const HandsetModel& handset, bool framingOnly)
{
    std::string listed;
    for (const ProtocolViolation& violation : handset.violations())
        if (!framingOnly || ruleInfo(violation.rule).framing)
            listed += "\n  " + violation.text();
    // The check succeeds only when nothing was listed; the failure message carries each listed
    // violation on its own indented line.
    if (listed.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the simulated handset saw protocol violations:" << listed;
}

} // namespace

HandsetConfig strictHandsetConfig(HandsetConfig config, const JobTiming& timing)
{
    config.protocol.strict = true;
    config.protocol.bootstrapPauseMs = milliseconds(timing.bootstrapPause);
    config.protocol.downloaderPauseMs = milliseconds(timing.downloaderPause);
    return config;
}

std::shared_ptr<HandsetModel> makeStrictHandset(HandsetConfig config, const JobTiming& timing)
{
    return std::make_shared<HandsetModel>(strictHandsetConfig(std::move(config), timing));
}

std::string violationReport(const HandsetModel& handset)
{
    std::string report;
    for (const ProtocolViolation& violation : handset.violations())
        report += violation.text() + "\n";
    return report;
}

::testing::AssertionResult sawNoViolation(const HandsetModel& handset)
{
    return noneOf(handset, false);
}

::testing::AssertionResult sawNoFramingViolation(const HandsetModel& handset)
{
    return noneOf(handset, true);
}

void expectNoViolations(const HandsetModel& handset)
{
    EXPECT_TRUE(sawNoViolation(handset));
}

} // namespace quor::test
