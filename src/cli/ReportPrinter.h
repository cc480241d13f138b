#pragma once
// How quordl shows what the job reports: status texts on their own lines, the information
// texts when they arrive, a live progress line on a terminal; or only the last status text;
// or one JSON object per report.

#include "cli/JsonText.h"
#include "cli/ProgressBoard.h"
#include "cli/RecordStream.h"
#include "job/JobWindow.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quor {

enum class OutputMode { Plain, Quiet, Json };

// The last status line of every aborted job.
inline constexpr const char* kAbortedText = "Process is aborted by user";

// Which of the two streams are terminals.
struct Terminals {
    bool out = false;
    bool err = false;
};

class ReportPrinter {
public:
    // `out` takes the reports, `err` the progress line (plain mode, when it is a terminal) and
    // the front-end's own words.
    ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, Terminals terminals);
    // One of several jobs that print at once: every plain line starts with "<device>: ",
    // every record carries "device", and the progress is the device's row of the shared board.
    ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, Terminals terminals,
                  std::shared_ptr<ProgressBoard> board, std::string device);
    ReportPrinter(const ReportPrinter&) = delete;
    ReportPrinter& operator=(const ReportPrinter&) = delete;

    // Where plain status texts go (the information command keeps standard output for the
    // flash description).
    void setStatusStream(std::FILE* stream) { statusOut_ = stream; }
    // For tests: where the progress line's clock comes from.
    void setClock(std::function<ProgressBar::Clock::time_point()> clock) { board_->setClock(std::move(clock)); }

    // The job and the handset its records carry. A job of its own names its handset in records
    // only: its plain lines stay as they are.
    void setJobId(std::string id) { envelope_.job = std::move(id); }
    void setRecordDevice(std::string device) { envelope_.device = std::move(device); }

    OutputMode mode() const { return mode_; }
    const std::string& device() const { return device_; }

    void progress(int value);
    void status(const std::string& text);
    void information(int kind, const std::string& text); // REPORT_FLASH_INFO or REPORT_NAND_INFO
    // Words of quordl itself (not of the job), on the error stream in every mode but JSON.
    void notice(const std::string& text);
    // What quordl found out about a failure the job reported ("quordl: " + text), on the
    // error stream in every mode.
    void detail(const std::string& text);
    // A line of advice that follows a detail (what the operator can do), as it is, on the
    // error stream in every mode.
    void hint(const std::string& text);
    // A line of the link's debug trace: on the error stream, or a "trace" object in JSON.
    void trace(const std::string& text);
    // A line of the command's own output (plain and quiet modes), or a record (JSON).
    void line(const std::string& text);
    void record(const JsonRecord& record);
    // Redraws the progress line so its clock moves while no report comes.
    void tick();
    // The end: clears the progress line; for an aborted job whose last status text is not
    // kAbortedText, reports that text as a status; prints the last status text (quiet) or the
    // finished object (JSON). Warnings, the failures the job went on after, follow the last
    // status line as "completed with warnings" (or "failed ..." / "aborted ...") and one
    // indented line each; in JSON they are the finished object's "warnings" array, followed by
    // the job's exit status. The finished object of a job of its own ends the command's stream.
    // `exitStatus` is the job's when more than its outcome decides it. `results` (JSON only)
    // come right before the finished object, after every report of the job.
    void finish(JobOutcome outcome, const std::vector<std::string>& warnings = {},
                std::optional<int> exitStatus = std::nullopt, const std::vector<JsonRecord>& results = {});

    const std::string& lastStatus() const { return lastStatus_; }

private:
    void printLine(std::FILE* stream, const std::string& line);
    void printRecord(const JsonRecord& record);

    OutputMode mode_;
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* statusOut_;
    Terminals terminals_;
    std::shared_ptr<ProgressBoard> board_;
    int row_ = 0;
    bool ended_ = false;
    std::string device_;
    RecordEnvelope envelope_;
    std::string prefix_; // "<device>: " for plain lines, empty for a job of its own
    std::string lastStatus_;
};

// The text with every control character but the tab shown as '?', so that a handset's text
// cannot drive the terminal.
std::string printableText(const std::string& text);

// An information text as terminal lines: cut at every CR and LF, empty lines dropped, each
// made printable.
std::vector<std::string> displayLines(const std::string& text);

} // namespace quor
