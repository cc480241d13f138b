/*
 * Keeps the rows of running jobs in an ordered map and redraws them at the bottom of the error
 * stream with ANSI cursor codes. drawnLines_ counts the lines on screen, so clear() erases exactly
 * those, and draw() clears and rewrites them. holdUntil_ keeps redraws back for a moment after a
 * line went to a pipe.
 */
#include "cli/ProgressBoard.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quor {

namespace {

// Enough for a reader such as tee to pass a line on.
constexpr auto kPipedLineHold = std::chrono::milliseconds(200);

} // namespace

ProgressBoard::ProgressBoard(std::FILE* err, bool live) : err_(err), live_(live) {}

int ProgressBoard::addRow(std::string label)
{
    // Indices only grow, so a retired row's index is never reused, and map order keeps rows in the
    // order they were added.
    rows_.emplace(nextRow_, Row{std::move(label), {}});
    return nextRow_++;
}

bool ProgressBoard::update(int row, int percent)
{
    // std::map::at throws for a retired or unknown row.
    Row& target = rows_.at(row);
    const int before = target.bar.percent();
    const bool wasShown = target.bar.shown();
    target.bar.update(percent, now_());
    // A first report always counts as a change, since it makes the row appear.
    return !wasShown || target.bar.percent() != before;
}

void ProgressBoard::retire(int row)
{
    clear();
    rows_.erase(row);
    draw();
}

int ProgressBoard::terminalColumns() const
{
    winsize size{};
    // Falls back to 80 columns when the stream is not a terminal or reports width 0.
    if (::ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void ProgressBoard::clear()
{
    if (drawnLines_ == 0)
        return;
    // Erases the current line, then for each further drawn line moves up one and erases it, which
    // leaves the cursor where the first row began.
    std::fputs("\r\033[K", err_);
    for (int line = 1; line < drawnLines_; ++line)
        std::fputs("\033[A\033[K", err_);
    std::fflush(err_);
    drawnLines_ = 0;
}

void ProgressBoard::draw()
{
    if (!live_)
        return;
    const auto now = now_();
    if (now < holdUntil_)
        return; // drawn again by a later tick
    const int columns = terminalColumns();
    std::string text;
    int lines = 0;
    for (const auto& [index, row] : rows_) {
        if (!row.bar.shown())
            continue;
        const std::string prefix = row.label.empty() ? std::string() : row.label + " ";
        // A long label still leaves the bar at least 20 columns; the whole line is cut below.
        const int room = std::max(columns - static_cast<int>(prefix.size()), 20);
        std::string line = prefix + row.bar.render(now, room);
        if (columns > 0 && static_cast<int>(line.size()) >= columns)
            line.resize(static_cast<std::size_t>(columns - 1)); // a wrapped row would break the redraw
        text += (lines > 0 ? "\n\r" : "\r") + line + "\033[K";
        ++lines;
    }
    // With nothing to show and nothing on screen the write is skipped. When rows were drawn but
    // none shows now, clear still runs to erase them.
    if (lines == 0 && drawnLines_ == 0)
        return;
    clear();
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
    drawnLines_ = lines;
}

void ProgressBoard::holdForPipedLine()
{
    holdUntil_ = now_() + kPipedLineHold;
}

} // namespace quor
