/*
 * Runs the erase step alone on an open link to a scripted handset and checks its command sequence,
 * its status and progress texts, its result and the warnings it leaves on the run. The bench
 * writes a sector count into the window's flash values, and whole-flash poll progress is computed
 * against it. A whole-flash erase sends the erase, polls until the answer changes, then
 * initializes flash management; it never looks at the area options. Area erases query each area's
 * bounds, skip an empty area without a word, then erase and poll; an abort request is seen before
 * the first area poll.
 */
#include "engine/EraseStep.h"

#include "job/FlashAreas.h"
#include "support/jobs/JobHarness.h"
#include "support/jobs/RecordingWindow.h"
#include "support/jobs/ScriptedHandset.h"

#include <gtest/gtest.h>

#include <functional>

namespace quor::test {
namespace {

using Codes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// The erase step alone on an open link to a scripted handset.
struct EraseBench {
    // 131 sectors by default; the whole-flash progress divides by this value, and 0 turns that
    // progress off.
    explicit EraseBench(std::uint32_t sectorCount = 131) { window.flashValues()->flashMaxSectorCount = sectorCount; }

    bool erase(JobOptions options)
    {
        // Each call makes a fresh run and keeps it, so a test can still read the run's warnings
        // after the step returns.
        run = makeJobRun(std::move(options), handset, &window);
        EXPECT_TRUE(run->link().openLink());
        return eraseStep(*run);
    }

    std::shared_ptr<ScriptedHandset> handset = std::make_shared<ScriptedHandset>();
    RecordingWindow window;
    std::shared_ptr<JobRun> run;
};

JobOptions wholeFlash()
{
    JobOptions options;
    options.eraseWholeFlash = 1;
    return options;
}

TEST(EraseWholeFlash, ProgressCountsPollsAgainstTheSectorCount)
{
    EraseBench bench(131);
    // 131 OK answers and then the script's default done answer, making 132 polls.
    bench.handset->answerCommand(CMD_ERASE_ALL_POLL, std::vector<std::uint8_t>(131, STATUS_OK)); // then 11
    JobOptions options = wholeFlash();
    options.eraseObjects = 1;
    options.eraseCustomization = 1;

    EXPECT_TRUE(bench.erase(options));

    const std::vector<int> progress = bench.window.progress();
    // With 132 polls the list has a leading 0, 132 poll values and a closing 0. Poll i posts
    // (i+1)*100/131: poll 1 gives 200/131 = 1, poll 130 gives 100, poll 131 gives 13200/131 = 100
    // and poll 132 gives 13300/131 = 101.
    ASSERT_EQ(progress.size(), 1u + 132u + 1u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress[1], 1);     // 200 / 131
    EXPECT_EQ(progress[130], 100); // 13100 / 131
    EXPECT_EQ(progress[131], 100);
    EXPECT_EQ(progress[132], 101); // posted as is; the window ignores it
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(bench.window.statuses(), (Texts{"Erasing Whole Flash ...", "Erase whole flash OK"}));
    // The area options are not looked at.
    Codes expected{CMD_ERASE_ALL};
    expected.insert(expected.end(), 132, CMD_ERASE_ALL_POLL);
    expected.push_back(CMD_FMS_INIT);
    EXPECT_EQ(bench.handset->commandCodes(), expected);
    // The flash management init after a whole erase goes out with 1 in byte 9.
    EXPECT_EQ(bench.handset->commands().back().byte9, 1);
}

TEST(EraseWholeFlash, Endings)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedHandset&)> script;
        bool result;
        std::vector<int> progress;
        Texts statuses;
        Codes commands;
        Texts warnings = {}; // what the job's end is to say was refused on the way
    };
    const Codes startPollInit = {CMD_ERASE_ALL, CMD_ERASE_ALL_POLL, CMD_FMS_INIT};
    const std::vector<Case> cases = {
        {"first poll done",
         [](ScriptedHandset&) {},
         true,
         {0, 1, 0},
         {"Erasing Whole Flash ...", "Erase whole flash OK"},
         startPollInit},
        {"start refused: the job goes on",
         [](ScriptedHandset& h) { h.answerCommand(CMD_ERASE_ALL, {3}); },
         true,
         {0},
         {"Erasing Whole Flash ...", "Erase whole flash fails"},
         {CMD_ERASE_ALL},
         {"Erase whole flash fails"}},
        {"poll ends with an error",
         [](ScriptedHandset& h) {
             // One 0 answer keeps the poll going and 7 ends it with an error: two polls post
             // 200/131 = 1 and 300/131 = 2, and no init follows.
             h.answerCommand(CMD_ERASE_ALL_POLL, {0, 7});
         },
         false,
         {0, 1, 2, 0},
         {"Erasing Whole Flash ...", "Erase whole flash fails"},
         {CMD_ERASE_ALL, CMD_ERASE_ALL_POLL, CMD_ERASE_ALL_POLL}},
        {"flash management refused after the erase",
         [](ScriptedHandset& h) { h.answerCommand(CMD_FMS_INIT, {STATUS_FMS_FAILED}); },
         false,
         {0, 1, 0},
         {"Erasing Whole Flash ...", "FMS Initialization fails after erasing whole flash"},
         startPollInit},
        {"flash management failing otherwise goes on",
         [](ScriptedHandset& h) { h.answerCommand(CMD_FMS_INIT, {STATUS_LINK_FAILED}); },
         true,
         {0, 1, 0},
         {"Erasing Whole Flash ...", "Erase whole flash OK"},
         startPollInit,
         {"FMS Initialization fails after erasing whole flash (answer 1)"}},
    };
    // Each case gets a fresh bench and handset, so the scripted answers of one case cannot leak
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseBench bench;
        c.script(*bench.handset);

        EXPECT_EQ(bench.erase(wholeFlash()), c.result);

        EXPECT_EQ(bench.window.progress(), c.progress);
        EXPECT_EQ(bench.window.statuses(), c.statuses);
        // The FMS init is missing from the refused-start and poll-error sequences, so the step
        // stops before flash management in both.
        EXPECT_EQ(bench.handset->commandCodes(), c.commands);
        EXPECT_EQ(bench.run->warnings(), c.warnings);
    }
}

TEST(EraseWholeFlash, WithoutASectorCountPostsNoPollProgress)
{
    // A sector count of 0: the poll values are not posted at all, leaving only the opening and
    // closing 0 instead of a division by zero.
    EraseBench bench(0);
    bench.handset->answerCommand(CMD_ERASE_ALL_POLL, {0, 0, 0});

    EXPECT_TRUE(bench.erase(wholeFlash()));

    EXPECT_EQ(bench.window.progress(), (std::vector<int>{0, 0}));
    EXPECT_EQ(bench.window.lastStatus(), "Erase whole flash OK");
}

TEST(EraseArea, ReportsBoundsAndSendsThemToTheHandset)
{
    EraseBench bench;
    // Area start 0x01E00000 and size 0x200000 give the inclusive end 0x01FFFFFF, which is start
    // plus size minus 1, as the texts and word16 show.
    bench.handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x01E00000, 0x200000));
    bench.handset->answerCommand(CMD_ERASE_AREA_POLL, {0, 0, STATUS_AREA_ERASE_DONE});
    JobOptions options;
    options.eraseObjects = 1;

    EXPECT_TRUE(bench.erase(options));

    EXPECT_EQ(bench.window.statuses(), (Texts{"Erasing OBJECTS AREA[01E00000-01FFFFFF]",
                                              "OBJECTS AREA[01E00000-01FFFFFF] successfully erased"}));
    // Area erases post no progress at all, unlike the whole-flash erase.
    EXPECT_TRUE(bench.window.progress().empty());
    const auto commands = bench.handset->commands();
    // Five commands: the area query, the erase and three polls, the third answering done.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].code, CMD_AREA_INFO);
    EXPECT_EQ(commands[0].byte9, FLASH_AREA_OBJECTS);
    EXPECT_EQ(commands[1].code, CMD_ERASE_AREA);
    EXPECT_EQ(commands[1].word12, 0x01E00000u);
    EXPECT_EQ(commands[1].word16, 0x01FFFFFFu);
    EXPECT_EQ(commands[4].code, CMD_ERASE_AREA_POLL);
}

TEST(EraseArea, EmptyObjectsAreaIsSkippedSilentlyAndCustomStillErased)
{
    EraseBench bench;
    // A size of 0 makes the objects area be skipped with no text and no erase; the custom area
    // 0x00A0BC00 plus 0x400 ends at 0x00A0BFFF.
    bench.handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x00400000, 0));
    bench.handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x00A0BC00, 0x400));
    JobOptions options;
    options.eraseObjects = 1;
    options.eraseCustomization = 1;

    EXPECT_TRUE(bench.erase(options));

    EXPECT_EQ(bench.window.statuses(),
              (Texts{"Erasing CUSTOM AREA[00A0BC00-00A0BFFF]", "CUSTOM AREA[00A0BC00-00A0BFFF] successfully erased"}));
    const auto commands = bench.handset->commands();
    // Two queries, one erase and one poll, whose default answer ends the erase.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].byte9, FLASH_AREA_OBJECTS);
    EXPECT_EQ(commands[1].code, CMD_AREA_INFO);
    EXPECT_EQ(commands[1].byte9, FLASH_AREA_CUSTOM);
}

TEST(EraseArea, EveryFailureEndsWithItsOwnText)
{
    // Area 0x10000 with size 0x10000 gives the bounds 00010000-0001FFFF.
    const std::string erasing = "Erasing OBJECTS AREA[00010000-0001FFFF]";
    const std::string fails = "Erase OBJECTS AREA fails";
    struct Case {
        const char* name;
        std::function<void(ScriptedHandset&)> script;
        Texts statuses;
        Codes commands;
    };
    const std::vector<Case> cases = {
        {"area query refused",
         [](ScriptedHandset& h) { h.answerCommand(CMD_AREA_INFO, {3}); },
         {fails},
         {CMD_AREA_INFO}},
        {"no area response", [](ScriptedHandset& h) { h.bus().queueBulkReadFailure(); }, {fails}, {CMD_AREA_INFO}},
        {"erase refused",
         [](ScriptedHandset& h) { h.answerCommand(CMD_ERASE_AREA, {3}); },
         {erasing, fails},
         {CMD_AREA_INFO, CMD_ERASE_AREA}},
        {"poll fails",
         [](ScriptedHandset& h) {
             // One 0 answer and then 9: two polls, then the failure.
             h.answerCommand(CMD_ERASE_AREA_POLL, {0, 9});
         },
         {erasing, fails},
         {CMD_AREA_INFO, CMD_ERASE_AREA, CMD_ERASE_AREA_POLL, CMD_ERASE_AREA_POLL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseBench bench;
        bench.handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x10000, 0x10000));
        c.script(*bench.handset);
        JobOptions options;
        options.eraseObjects = 1;
        // The objects failure ends the step, so the custom area is never queried.
        options.eraseCustomization = 1; // not reached

        EXPECT_FALSE(bench.erase(options));

        EXPECT_EQ(bench.window.statuses(), c.statuses);
        EXPECT_EQ(bench.handset->commandCodes(), c.commands);
    }
}

TEST(EraseArea, AbortIsSeenWithinOnePoll)
{
    EraseBench bench;
    bench.handset->respondToCommand(CMD_AREA_INFO, ScriptedBus::areaInfoResponse(0x10000, 0x10000));
    bench.handset->answerCommand(CMD_ERASE_AREA_POLL, {0, 0, 0});
    JobOptions options;
    options.eraseCustomization = 1;
    bench.run = makeJobRun(options, bench.handset, &bench.window);
    ASSERT_TRUE(bench.run->link().openLink());
    // The first posted message, the Erasing status, raises the abort; the step must throw before
    // it sends any poll.
    bench.window.setObserver([run = bench.run.get()](const RecordedMessage&) { run->signalAbortRequest(); });

    EXPECT_THROW(eraseStep(*bench.run), abort_exception);

    EXPECT_EQ(bench.handset->commandCodes(), (Codes{CMD_AREA_INFO, CMD_ERASE_AREA}));
}

} // namespace
} // namespace quor::test
