#pragma once
// The handsets a desktop station sees and the jobs it runs on them, as plain values: one row
// per handset (by interface path), which rows a Start or an arrival flashes, and this
// session's tally. It decides; the window shows and runs.
//
// A row comes when its handset is first listed and goes when it is no longer listed, unless it
// has a job to show: a running job's row stays until the job ends (it fails on its own), a
// finished one until the operator clears it or starts again. In station mode a handset flashed
// once is not flashed again while it stays attached; one plugged into the same port after it
// left is a new row and is flashed.

#include "job/JobWindow.h"
#include "link/OpenFailure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quor {

enum class RowJob { None, Running, Ended };

struct StationRow {
    std::uint64_t id = 0; // stable for the row's life; a handset that comes back gets a new one
    std::string path;
    std::string name;
    OpenFailure access;  // as checked when no job of ours held it
    bool present = true; // listed at the last look
    bool selected = true;
    RowJob job = RowJob::None;
    JobOutcome outcome = JobOutcome::NotRun;
    std::vector<std::string> warnings;
    bool flashedWhileAttached = false;
};

struct StationTally {
    int completed = 0;
    int withWarnings = 0;
    int failed = 0;
    int aborted = 0;
    bool operator==(const StationTally&) const = default;
};

class StationSession {
public:
    struct Listed {
        std::string path;
        OpenFailure access;
    };

    // The handsets listed now, in the bus's order. True when a row came, went or changed.
    bool seen(const std::vector<Listed>& listed);

    // What Start flashes: the selected rows whose handset is there and not busy with our job.
    std::vector<std::uint64_t> rowsForStart() const;
    // What station mode flashes now: handsets that arrived and were not flashed since, which
    // this user may open and nobody else holds.
    std::vector<std::uint64_t> rowsForArrivals() const;

    void jobStarted(std::uint64_t id);
    void jobEnded(std::uint64_t id, JobOutcome outcome, std::vector<std::string> warnings);
    // Forgets finished jobs: rows of handsets that left go, the others show no outcome.
    void clearFinished();
    void setSelected(std::uint64_t id, bool selected);

    const std::vector<StationRow>& rows() const { return rows_; }
    const StationRow* row(std::uint64_t id) const;
    // The row of the handset at this path that is attached now, if any.
    const StationRow* presentRow(const std::string& path) const;
    bool anyRunning() const;
    const StationTally& tally() const { return tally_; }

private:
    StationRow* find(std::uint64_t id);

    std::vector<StationRow> rows_;
    std::uint64_t nextId_ = 1;
    StationTally tally_;
};

} // namespace quor
