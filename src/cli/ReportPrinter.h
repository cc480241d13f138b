#pragma once
// How quordl shows what the job reports: status texts on their own lines, the information
// texts when they arrive, a live progress line on a terminal; or only the last status text;
// or one JSON object per report.

#include "cli/ProgressBar.h"
#include "job/JobWindow.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quor {

enum class OutputMode { Plain, Quiet, Json };

class ReportPrinter {
  public:
    // `out` takes the reports, `err` the progress line (only when `liveProgress`) and the
    // front-end's own notices.
    ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, bool liveProgress);
    ReportPrinter(const ReportPrinter&) = delete;
    ReportPrinter& operator=(const ReportPrinter&) = delete;

    // Where plain status texts go (the information command keeps standard output for the
    // flash description).
    void setStatusStream(std::FILE* stream) { statusOut_ = stream; }

    void progress(int value);
    void status(const std::string& text);
    void information(int kind, const std::string& text); // REPORT_FLASH_INFO or REPORT_NAND_INFO
    // Words of quordl itself (not of the job), on the error stream in every mode but JSON.
    void notice(const std::string& text);
    // A line of the link's debug trace: on the error stream, or a "trace" object in JSON.
    void trace(const std::string& text);
    // Redraws the progress line so its clock moves while no report comes.
    void tick();
    // The end: clears the progress line; prints the last status text (quiet) or the
    // finished object (JSON).
    void finish(JobOutcome outcome);

    const std::string& lastStatus() const { return lastStatus_; }

  private:
    void printLine(std::FILE* stream, const std::string& line);
    void drawProgress();
    void clearProgress();

    OutputMode mode_;
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* statusOut_;
    bool liveProgress_;
    ProgressBar bar_;
    bool barDrawn_ = false;
    std::string lastStatus_;
};

// The text with every control character but the tab shown as '?', so that a handset's text
// cannot drive the terminal.
std::string printableText(const std::string& text);

// An information text as terminal lines: cut at every CR and LF, empty lines dropped, each
// made printable.
std::vector<std::string> displayLines(const std::string& text);

// "completed", "failed" or "aborted" (a run that never ended counts as failed).
const char* outcomeName(JobOutcome outcome);

} // namespace quor
