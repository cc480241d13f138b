/*
 * Tests that planJob turns JobOptions into an ordered plan of steps, each marked by whether an
 * abort check follows it, and that listedFilesOf gives the files each step handles. Every case
 * starts from everything(), which fills every file list and turns on upload and object erase, and
 * then changes only what it needs. describe flattens a plan into step names, so a whole plan
 * compares as one vector of texts.
 */
#include "engine/JobPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace quor::test {
namespace {

using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

// Each step by its name, marked where no abort check follows it.
Texts describe(const JobPlan& plan)
{
    Texts steps;
    // A step whose checkAbortAfter is false gets " -". In the expected plans only NAND
    // information, a NAND images step that ends the plan, and verify carry the mark.
    for (const PlannedStep& planned : plan.steps)
        steps.push_back(std::string(jobStepName(planned.step)) + (planned.checkAbortAfter ? "" : " -"));
    return steps;
}

JobOptions everything()
{
    JobOptions options;
    options.uploadEnabled = true;
    options.eraseObjects = true;
    options.e2pFiles = {"p.e2p"};
    options.binFiles = {"a.wpb", "b.bin"};
    // One .cus and one .fdi, so the plan holds both the customization files step and the FDI
    // images step.
    options.cusFiles = {"c.cus", "sys.fdi"};
    options.nandFiles = {"n.wpb"};
    return options;
}

TEST(JobPlan, StepsFollowTheOptionsInTheOrderOfEveryJob)
{
    struct Case {
        const char* what;
        std::function<void(JobOptions&)> set;
        Texts steps;
    };
    // Every expected plan begins with these two steps, whatever the options.
    const Texts start = {"boot", "flash information"};
    const auto with = [&](Texts more) {
        Texts all = start;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<Case> cases = {
        {"nothing to send", [](JobOptions& o) { o = JobOptions{}; }, with({"flash management initialisation"})},
        {"every step", [](JobOptions&) {},
         with({"upload", "flash management initialisation", "erase", "EEPROM parameters", "flash binaries",
               "customization files", "FDI images", "NAND information -", "NAND images -"})},
        {"every step, then verify", [](JobOptions& o) { o.verify = true; },
         with({"upload", "flash management initialisation", "erase", "EEPROM parameters", "flash binaries",
               "customization files", "FDI images", "NAND information -", "NAND images", "verify -"})},
        {"verify only: no upload, erase or download whatever is asked",
         [](JobOptions& o) {
             // The whole-flash erase is asked for and everything() turns upload on, yet a
             // verify-only plan keeps just flash management and verify.
             o.eraseWholeFlash = true;
             o.download = false;
             o.verify = true;
         },
         with({"flash management initialisation", "verify -"})},
        {"one binary, then verify",
         [](JobOptions& o) {
             o = JobOptions{};
             o.binFiles = {"a.bin"};
             o.verify = true;
         },
         with({"flash management initialisation", "flash binaries", "verify -"})},
        {"an FDI image alone is no customization file",
         [](JobOptions& o) {
             // A .fdi name alone in cusFiles yields the FDI images step but no customization files
             // step.
             o = JobOptions{};
             o.cusFiles = {"mmi.fdi"};
         },
         with({"flash management initialisation", "FDI images"})},
        {"an erase of the whole flash alone",
         [](JobOptions& o) {
             o = JobOptions{};
             o.eraseWholeFlash = true;
         },
         with({"flash management initialisation", "erase"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh everything(), so one case's changes never reach the next.
        JobOptions options = everything();
        c.set(options);
        EXPECT_EQ(describe(planJob(options)), c.steps);
    }
}

TEST(JobPlan, VerifyComparesTheFlashFilesInTheOrderTheyAreWritten)
{
    JobOptions options = everything();
    // The .fdi is listed first, yet Verify names c.cus before sys.fdi. It follows the order the
    // files are written (binaries, then customization files, then FDI images), not the order in
    // cusFiles.
    options.cusFiles = {"sys.fdi", "c.cus"};
    EXPECT_THAT(listedFilesOf(JobStep::CustomizationFiles, options), ElementsAre("c.cus"));
    EXPECT_THAT(listedFilesOf(JobStep::FdiImages, options), ElementsAre("sys.fdi"));
    EXPECT_THAT(listedFilesOf(JobStep::Verify, options), ElementsAre("a.wpb", "b.bin", "c.cus", "sys.fdi"));
    // A step that sends no files yields an empty list.
    EXPECT_THAT(listedFilesOf(JobStep::FlashManagement, options), ElementsAre());
}

} // namespace
} // namespace quor::test
