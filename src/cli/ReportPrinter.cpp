/*
 * Routes a job's reports to standard output or standard error in one of three modes. Json writes
 * each report as an enveloped record, Plain as text lines prefixed by the handset name, and Quiet
 * keeps statuses back until finish prints the last one. Every line passes through printLine, which
 * clears the shared progress board, writes, and draws the board again, so text and progress rows
 * never share a line. Several printers may share one board, with one row each. finish retires the
 * row and writes the warnings or the "finished" record.
 */
#include "cli/ReportPrinter.h"

#include "cli/HandsetJob.h"
#include "cli/JsonText.h"
#include "cli/StandardOutputGate.h"
#include "cli/StandardOutputLoss.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quor {

ReportPrinter::ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, Terminals terminals)
    : ReportPrinter(mode, out, err, terminals,
                    std::make_shared<ProgressBoard>(err, terminals.err && mode == OutputMode::Plain), {})
{
}

ReportPrinter::ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, Terminals terminals,
                             std::shared_ptr<ProgressBoard> board, std::string device)
    : mode_(mode), out_(out), err_(err), statusOut_(out), terminals_(terminals), board_(std::move(board)),
      device_(std::move(device)), envelope_{{}, device_}, prefix_(device_.empty() ? std::string() : device_ + ": ")
{
    // A row is added in every mode. It appears only after a progress update, and only on a live
    // board.
    row_ = board_->addRow(device_);
    if (mode_ == OutputMode::Json)
        openRecordStream();
}

void ReportPrinter::printLine(std::FILE* stream, const std::string& line)
{
    // Whatever the stream, the progress lines go first: on a shared terminal they would
    // otherwise run into each other.
    board_->clear();
    // Json lines carry the device in their envelope, so the name prefix is left out.
    const std::string whole = (mode_ != OutputMode::Json ? prefix_ : std::string()) + line + '\n';
    // A standard output line that the gate takes is not written here. Any other stream, or a line
    // the gate returns false for, is written directly.
    if (stream != stdout || !StandardOutputGate::write(whole)) {
        std::fputs(whole.c_str(), stream);
        // Whoever reads the other end sees each report as it happens, not when a buffer fills.
        if (stream == stdout)
            flushStandardOutput();
        else
            std::fflush(stream);
    }
    // Only a line to a standard output that is not a terminal holds the board back.
    if (stream != err_ && !terminals_.out)
        board_->holdForPipedLine();
    board_->draw();
}

void ReportPrinter::printRecord(const JsonRecord& record)
{
    printLine(out_, recordLine(record, envelope_));
}

void ReportPrinter::progress(int value)
{
    if (mode_ == OutputMode::Json) {
        printRecord(JsonRecord("progress").number("value", value));
        return;
    }
    // After finish the row is gone, so late reports are dropped. A report that leaves the line
    // looking the same skips the redraw.
    if (!ended_ && board_->update(row_, value))
        board_->draw();
}

void ReportPrinter::status(const std::string& text)
{
    // Kept in every mode: finish compares it with the aborted text and, when quiet, prints it.
    lastStatus_ = text;
    if (mode_ == OutputMode::Json)
        printRecord(JsonRecord("status").text("text", text));
    else if (mode_ == OutputMode::Plain)
        printLine(statusOut_, text);
}

void ReportPrinter::information(int kind, const std::string& text)
{
    if (mode_ == OutputMode::Json) {
        // Any kind other than the NAND one is written as flash-info.
        printRecord(JsonRecord(kind == REPORT_NAND_INFO ? "nand-info" : "flash-info").text("text", text));
    } else if (mode_ == OutputMode::Plain) {
        for (const std::string& line : displayLines(text))
            printLine(out_, line);
    }
}

void ReportPrinter::notice(const std::string& text)
{
    if (mode_ != OutputMode::Json)
        printLine(err_, text);
}

void ReportPrinter::detail(const std::string& text)
{
    printLine(err_, "quordl: " + printableText(text));
}

void ReportPrinter::hint(const std::string& text)
{
    printLine(err_, printableText(text));
}

void ReportPrinter::line(const std::string& text)
{
    if (mode_ != OutputMode::Json)
        printLine(out_, text);
}

void ReportPrinter::record(const JsonRecord& record)
{
    if (mode_ == OutputMode::Json)
        printRecord(record);
}

void ReportPrinter::trace(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back(); // the trace carries the platform's line end; each stream adds its own
    if (mode_ == OutputMode::Json)
        printRecord(JsonRecord("trace").text("text", line));
    else
        printLine(err_, printableText(line));
}

void ReportPrinter::tick()
{
    // Redraws without a new report, so the elapsed and left times move on, and rows held back by a
    // piped line come back once the hold is over.
    board_->draw();
}

void ReportPrinter::finish(JobOutcome outcome, const std::vector<std::string>& warnings, std::optional<int> exitStatus,
                           const std::vector<JsonRecord>& results)
{
    // The row is retired only once; a second finish leaves the board alone.
    if (!ended_)
        board_->retire(row_);
    ended_ = true;
    // However the job got there (an abort between steps posts nothing, a stopped worker's
    // last reports are dropped), an aborted job's last status line says so.
    if (outcome == JobOutcome::Aborted && lastStatus_ != kAbortedText)
        status(kAbortedText);
    if (mode_ == OutputMode::Json) {
        for (const JsonRecord& result : results)
            printRecord(result);
        printRecord(JsonRecord("finished")
                        .text("outcome", outcomeName(outcome))
                        .texts("warnings", warnings)
                        .number("exitStatus", exitStatus.value_or(exitStatusFor(outcome))));
        // Only a printer without a device is the command's own job; its "finished" record ends the
        // stream, so finishRecordStream adds no second one.
        if (device_.empty())
            noteRecordStreamFinished();
        return;
    }
    // The warnings go where the last status line went: a script that reads the statuses
    // (quiet or not) sees them too.
    std::FILE* stream = statusOut_;
    if (mode_ == OutputMode::Quiet) {
        // Quiet mode printed no statuses, so the last one goes out now, ahead of the warnings.
        stream = out_;
        if (!lastStatus_.empty())
            printLine(stream, lastStatus_);
    }
    if (warnings.empty())
        return;
    printLine(stream, std::string(outcomeName(outcome)) + " with warnings");
    for (const std::string& warning : warnings)
        printLine(stream, "  " + printableText(warning));
}

std::string printableText(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes except tab, and DEL, become '?', so a report cannot move the cursor or
        // break the board. Bytes from 0x80 up pass unchanged, which leaves UTF-8 intact.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            c = '?';
    }
    return shown;
}

std::vector<std::string> displayLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The <= lets the loop reach the end of the text. Empty pieces, from \r\n pairs, blank lines
    // or a trailing break, are dropped: "a\r\nb\n" gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(printableText(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

} // namespace quor
