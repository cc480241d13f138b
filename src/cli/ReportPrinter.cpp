#include "cli/ReportPrinter.h"

#include "cli/JsonText.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quor {

namespace {

// How long the progress line keeps away after a line went to a standard output that is not
// the terminal: enough for a reader such as tee to pass the line on.
constexpr auto kPipedLineHold = std::chrono::milliseconds(200);

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

ReportPrinter::ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, Terminals terminals)
    : mode_(mode), out_(out), err_(err), statusOut_(out), terminals_(terminals),
      liveProgress_(terminals.err && mode == OutputMode::Plain)
{
}

void ReportPrinter::printLine(std::FILE* stream, const std::string& line)
{
    // Whatever the stream, the progress line goes first: on a shared terminal the two would
    // otherwise run into each other.
    clearProgress();
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    // Whoever reads the other end sees each report as it happens, not when a buffer fills.
    std::fflush(stream);
    if (stream != err_ && !terminals_.out)
        holdProgressUntil_ = now_() + kPipedLineHold;
    drawProgress();
}

void ReportPrinter::progress(int value)
{
    if (mode_ == OutputMode::Json) {
        printLine(out_, JsonRecord("progress").number("value", value).line());
        return;
    }
    const int before = bar_.percent();
    const bool wasShown = bar_.shown();
    bar_.update(value, now_());
    if (!wasShown || bar_.percent() != before)
        drawProgress();
}

void ReportPrinter::status(const std::string& text)
{
    lastStatus_ = text;
    if (mode_ == OutputMode::Json)
        printLine(out_, JsonRecord("status").text("text", text).line());
    else if (mode_ == OutputMode::Plain)
        printLine(statusOut_, text);
}

void ReportPrinter::information(int kind, const std::string& text)
{
    if (mode_ == OutputMode::Json) {
        printLine(out_, JsonRecord(kind == REPORT_NAND_INFO ? "nand-info" : "flash-info").text("text", text).line());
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
        printLine(out_, record.line());
}

void ReportPrinter::trace(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back(); // the trace carries the platform's line end; each stream adds its own
    if (mode_ == OutputMode::Json)
        printLine(out_, JsonRecord("trace").text("text", line).line());
    else
        printLine(err_, printableText(line));
}

void ReportPrinter::tick()
{
    drawProgress();
}

void ReportPrinter::finish(JobOutcome outcome, const std::vector<std::string>& warnings)
{
    clearProgress();
    liveProgress_ = false;
    // However the job got there (an abort between steps posts nothing, a stopped worker's
    // last reports are dropped), an aborted job's last status line says so.
    if (outcome == JobOutcome::Aborted && lastStatus_ != kAbortedText)
        status(kAbortedText);
    if (mode_ == OutputMode::Json) {
        printLine(out_, JsonRecord("finished").text("outcome", outcomeName(outcome)).texts("warnings", warnings).line());
        return;
    }
    // The warnings go where the last status line went: a script that reads the statuses
    // (quiet or not) sees them too.
    std::FILE* stream = statusOut_;
    if (mode_ == OutputMode::Quiet) {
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

void ReportPrinter::drawProgress()
{
    if (!liveProgress_ || !bar_.shown())
        return;
    const auto now = now_();
    if (now < holdProgressUntil_)
        return; // drawn again by a later tick
    const std::string line = bar_.render(now, terminalColumns(err_));
    std::fprintf(err_, "\r%s\033[K", line.c_str());
    std::fflush(err_);
    barDrawn_ = true;
}

void ReportPrinter::clearProgress()
{
    if (!barDrawn_)
        return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    barDrawn_ = false;
}

std::string printableText(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            c = '?';
    }
    return shown;
}

std::vector<std::string> displayLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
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

const char* outcomeName(JobOutcome outcome)
{
    switch (outcome) {
    case JobOutcome::Completed:
        return "completed";
    case JobOutcome::Aborted:
        return "aborted";
    default:
        return "failed";
    }
}

} // namespace quor
