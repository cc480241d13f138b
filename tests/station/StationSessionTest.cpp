/*
 * Exercises StationSession as the station keeps its list of handsets. seen() takes each listing
 * and reports whether the rows changed. jobStarted() and jobEnded() mark a row's job, and rows
 * whose job has something to show stay after their handset leaves, marked not present.
 * clearFinished() drops departed rows with ended jobs, while tally() keeps counting outcomes past
 * them. rowsForStart() and rowsForArrivals() pick rows from selection, access and whether a
 * handset was already flashed while attached.
 */
#include "station/StationSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quor::test {
namespace {

using ::testing::ElementsAre;

// Every path gets a default access, meaning the handset can be opened.
std::vector<StationSession::Listed> listed(std::initializer_list<const char*> paths)
{
    std::vector<StationSession::Listed> handsets;
    for (const char* path : paths)
        handsets.push_back({path, {}});
    return handsets;
}

// Each row as "name" plus marks: "-" left, "*" running, "=" ended, "!" flashed while attached.
std::vector<std::string> described(const StationSession& session)
{
    std::vector<std::string> rows;
    for (const StationRow& row : session.rows()) {
        std::string text = row.path;
        if (!row.present)
            text += "-";
        if (row.job == RowJob::Running)
            text += "*";
        if (row.job == RowJob::Ended)
            text += "=";
        if (row.flashedWhileAttached)
            text += "!";
        rows.push_back(text);
    }
    return rows;
}

// Each id must name an existing row, since row(id) is dereferenced unchecked.
std::vector<std::string> pathsOf(const StationSession& session, const std::vector<std::uint64_t>& ids)
{
    std::vector<std::string> paths;
    for (const std::uint64_t id : ids)
        paths.push_back(session.row(id)->path);
    return paths;
}

TEST(StationSession, RowsComeAndGoButKeepWhatTheirJobsHaveToShow)
{
    StationSession session;
    EXPECT_TRUE(session.seen(listed({"a", "b", "c"})));
    EXPECT_FALSE(session.seen(listed({"a", "b", "c"}))) << "nothing changed";
    session.jobStarted(session.presentRow("a")->id);
    session.jobStarted(session.presentRow("b")->id);
    session.jobEnded(session.presentRow("b")->id, JobOutcome::Completed, {});

    // c had no job and goes at once. a (running) and b (ended) stay, marked as gone and as flashed
    // while attached.
    EXPECT_TRUE(session.seen(listed({})));
    EXPECT_THAT(described(session), ElementsAre("a-*!", "b-=!")) << "an idle row goes at once";

    // The port of b takes a new handset: a row of its own, flashed again.
    session.seen(listed({"b"}));
    EXPECT_THAT(described(session), ElementsAre("a-*!", "b-=!", "b"));
    // Only the fresh b row is new and unflashed, so it is the one arrival. The old b row has
    // already been flashed.
    EXPECT_THAT(pathsOf(session, session.rowsForArrivals()), ElementsAre("b"));

    // Ending a's job makes both departed rows finished, so clearFinished leaves only the present
    // b.
    session.jobEnded(session.rows().front().id, JobOutcome::Failed, {});
    session.clearFinished();
    EXPECT_THAT(described(session), ElementsAre("b"));
}

TEST(StationSession, StartAndArrivalsPickTheirRows)
{
    StationSession session;
    std::vector<StationSession::Listed> handsets = listed({"ok", "busy", "off", "done"});
    handsets[1].access = {OpenFailureKind::Busy, ""};
    session.seen(handsets);
    // The deselected "off" row is left out of both Start and arrivals.
    session.setSelected(session.presentRow("off")->id, false);
    const std::uint64_t done = session.presentRow("done")->id;
    session.jobStarted(done);
    session.jobEnded(done, JobOutcome::Completed, {"Erase whole flash fails"});

    EXPECT_THAT(pathsOf(session, session.rowsForStart()), ElementsAre("ok", "busy", "done"))
        << "Start asks every selected handset; a busy one fails with its reason";
    EXPECT_THAT(pathsOf(session, session.rowsForArrivals()), ElementsAre("ok"))
        << "arrivals wait until a handset is free and were never flashed while attached";

    // Our own job makes the handset busy to every other look: that is not a change of access.
    const std::uint64_t ok = session.presentRow("ok")->id;
    // Once our own job runs on "ok", a later Busy listing for it does not mark its access as
    // failed.
    session.jobStarted(ok);
    handsets[0].access = {OpenFailureKind::Busy, ""};
    session.seen(handsets);
    EXPECT_FALSE(session.row(ok)->access.failed());
}

TEST(StationSession, TalliesEachEndOnce)
{
    StationSession session;
    session.seen(listed({"a", "b", "c", "d", "e"}));
    // Five ends: two completions without messages, one completion with a message, one failure and
    // one abort. The repeated Failed call on each row changes no count.
    const std::pair<JobOutcome, std::vector<std::string>> ends[] = {
        {JobOutcome::Completed, {}}, {JobOutcome::Completed, {"Erase OBJECTS AREA fails"}},
        {JobOutcome::Failed, {}},    {JobOutcome::Aborted, {}},
        {JobOutcome::Completed, {}},
    };
    for (std::size_t i = 0; i < std::size(ends); ++i) {
        const std::uint64_t id = session.rows()[i].id;
        session.jobStarted(id);
        session.jobEnded(id, ends[i].first, ends[i].second);
        session.jobEnded(id, JobOutcome::Failed, {}); // a second word of the same job counts nothing
    }
    EXPECT_EQ(session.tally(), (StationTally{2, 1, 1, 1}));
    session.clearFinished();
    EXPECT_EQ(session.tally(), (StationTally{2, 1, 1, 1})) << "the session's counts outlive its rows";
}

} // namespace
} // namespace quor::test
