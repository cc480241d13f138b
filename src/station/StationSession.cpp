/*
 * Keeps the station's rows in step with each listing of handsets and with job starts and ends, and
 * counts outcomes. seen reconciles rows_ against the listing. jobStarted and jobEnded move a row's
 * job from None to Running to Ended, and clearFinished moves Ended back to None. Rows are found by
 * id, which nextId_ hands out once and never reuses.
 */
#include "station/StationSession.h"

#include "link/HandsetName.h"

#include <algorithm>
#include <utility>

namespace quor {

bool StationSession::seen(const std::vector<Listed>& listed)
{
    bool changed = false;
    // First pass: a row whose handset has left the listing is erased when it has no job, else kept
    // but marked absent; rows already absent are left as they are.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool listedNow =
            std::any_of(listed.begin(), listed.end(), [&](const Listed& handset) { return handset.path == it->path; });
        if (!it->present || listedNow) {
            ++it;
            continue;
        }
        changed = true;
        if (it->job == RowJob::None) {
            it = rows_.erase(it);
            continue;
        }
        it->present = false;
        ++it;
    }
    for (const Listed& handset : listed) {
        // Only a present row matches, so a handset back at the path of an absent row still kept
        // for its job gets a new row with a new id and is flashed again.
        auto present = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const StationRow& row) { return row.present && row.path == handset.path; });
        if (present == rows_.end()) {
            StationRow row;
            row.id = nextId_++;
            row.path = handset.path;
            row.name = handsetName(handset.path);
            row.access = handset.access;
            rows_.push_back(std::move(row));
            changed = true;
        } else if (present->job != RowJob::Running && present->access != handset.access) {
            // While our job holds the handset, every other look finds it busy.
            present->access = handset.access;
            changed = true;
        }
    }
    return changed;
}

std::vector<std::uint64_t> StationSession::rowsForStart() const
{
    std::vector<std::uint64_t> ids;
    for (const StationRow& row : rows_)
        if (row.present && row.selected && row.job != RowJob::Running)
            ids.push_back(row.id);
    return ids;
}

std::vector<std::uint64_t> StationSession::rowsForArrivals() const
{
    std::vector<std::uint64_t> ids;
    for (const StationRow& row : rows_)
        if (row.present && row.selected && row.job != RowJob::Running && !row.flashedWhileAttached &&
            !row.access.failed())
            ids.push_back(row.id);
    return ids;
}

void StationSession::jobStarted(std::uint64_t id)
{
    if (StationRow* row = find(id)) {
        row->job = RowJob::Running;
        row->outcome = JobOutcome::Running;
        row->warnings.clear();
        // Nothing in this class clears this flag on the row, so station mode does not flash the
        // handset again until it leaves and comes back as a new row.
        row->flashedWhileAttached = true;
    }
}

void StationSession::jobEnded(std::uint64_t id, JobOutcome outcome, std::vector<std::string> warnings)
{
    StationRow* row = find(id);
    // Ends for unknown rows or for rows not running are ignored, so a repeated end never counts
    // twice in the tally.
    if (!row || row->job != RowJob::Running)
        return;
    row->job = RowJob::Ended;
    row->outcome = outcome;
    row->warnings = std::move(warnings);
    switch (outcome) {
    case JobOutcome::Completed:
        // A completed job with warnings counts only under withWarnings, and every outcome other
        // than Completed and Aborted counts as failed.
        ++(row->warnings.empty() ? tally_.completed : tally_.withWarnings);
        break;
    case JobOutcome::Aborted:
        ++tally_.aborted;
        break;
    default:
        ++tally_.failed;
        break;
    }
}

void StationSession::clearFinished()
{
    std::erase_if(rows_, [](const StationRow& row) { return !row.present && row.job == RowJob::Ended; });
    // The ended rows left here are of attached handsets: they lose their outcome but keep
    // flashedWhileAttached, so station mode still skips them; running rows are untouched.
    for (StationRow& row : rows_) {
        if (row.job != RowJob::Ended)
            continue;
        row.job = RowJob::None;
        row.outcome = JobOutcome::NotRun;
        row.warnings.clear();
    }
}

void StationSession::setSelected(std::uint64_t id, bool selected)
{
    if (StationRow* row = find(id))
        row->selected = selected;
}

const StationRow* StationSession::row(std::uint64_t id) const
{
    const auto it = std::find_if(rows_.begin(), rows_.end(), [id](const StationRow& row) { return row.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}

StationRow* StationSession::find(std::uint64_t id)
{
    return const_cast<StationRow*>(static_cast<const StationSession*>(this)->row(id));
}

const StationRow* StationSession::presentRow(const std::string& path) const
{
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const StationRow& row) { return row.present && row.path == path; });
    return it == rows_.end() ? nullptr : &*it;
}

bool StationSession::anyRunning() const
{
    return std::any_of(rows_.begin(), rows_.end(), [](const StationRow& row) { return row.job == RowJob::Running; });
}

} // namespace quor
