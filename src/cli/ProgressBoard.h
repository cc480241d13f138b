#pragma once
// The live progress lines of a terminal's error stream: one row per job that reports progress,
// each with the job's handset name when several jobs run at once. Whatever else is written
// to the terminal goes above the rows: the writer clears the board, writes its line and draws
// the board again, so lines never mix.

#include "cli/ProgressBar.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace quor {

class ProgressBoard {
public:
    using Clock = ProgressBar::Clock;

    // Draws nothing unless `live` (the error stream is a terminal and the output is plain).
    ProgressBoard(std::FILE* err, bool live);
    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;

    // A new row, shown from its first progress report on; its index. The label starts the line.
    int addRow(std::string label);
    // Takes a row's progress report; false when the line would look the same.
    bool update(int row, int percent);
    // The row's job has ended: its line goes.
    void retire(int row);

    // Removes the rows from the terminal (the cursor is then where they began).
    void clear();
    // Draws the rows again, unless a piped line holds them back.
    void draw();
    // A line went to a standard output that is not the terminal: a reader such as tee passes
    // it on a moment later, so the rows keep away until then or the two would share a line.
    void holdForPipedLine();

    // For tests: where the clock comes from; how wide the terminal is.
    void setClock(std::function<Clock::time_point()> clock) { now_ = std::move(clock); }
    Clock::time_point now() const { return now_(); }

private:
    struct Row {
        std::string label;
        ProgressBar bar;
    };
    int terminalColumns() const;

    std::FILE* err_;
    bool live_;
    std::map<int, Row> rows_; // a station adds rows for as long as it runs; ended ones go
    int nextRow_ = 0;
    int drawnLines_ = 0;
    Clock::time_point holdUntil_{};
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

} // namespace quor
