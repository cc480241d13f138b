#include "cli/ReportPrinter.h"

#include "cli/JsonText.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quor {

namespace {

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

ReportPrinter::ReportPrinter(OutputMode mode, std::FILE* out, std::FILE* err, bool liveProgress)
    : mode_(mode), out_(out), err_(err), statusOut_(out), liveProgress_(liveProgress && mode == OutputMode::Plain)
{
}

void ReportPrinter::printLine(std::FILE* stream, const std::string& line)
{
    clearProgress();
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    // Whoever reads the other end sees each report as it happens, not when a buffer fills.
    std::fflush(stream);
    drawProgress();
}

void ReportPrinter::progress(int value)
{
    if (mode_ == OutputMode::Json) {
        printLine(out_, "{\"kind\":\"progress\",\"value\":" + std::to_string(value) + "}");
        return;
    }
    const int before = bar_.percent();
    const bool wasShown = bar_.shown();
    bar_.update(value, ProgressBar::Clock::now());
    if (!wasShown || bar_.percent() != before)
        drawProgress();
}

void ReportPrinter::status(const std::string& text)
{
    lastStatus_ = text;
    if (mode_ == OutputMode::Json)
        printLine(out_, "{\"kind\":\"status\",\"text\":" + jsonString(text) + "}");
    else if (mode_ == OutputMode::Plain)
        printLine(statusOut_, text);
}

void ReportPrinter::information(int kind, const std::string& text)
{
    if (mode_ == OutputMode::Json) {
        const char* name = kind == REPORT_NAND_INFO ? "nand-info" : "flash-info";
        printLine(out_, std::string("{\"kind\":\"") + name + "\",\"text\":" + jsonString(text) + "}");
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

void ReportPrinter::trace(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back(); // the trace carries the platform's line end; each stream adds its own
    if (mode_ == OutputMode::Json)
        printLine(out_, "{\"kind\":\"trace\",\"text\":" + jsonString(line) + "}");
    else
        printLine(err_, printableText(line));
}

void ReportPrinter::tick()
{
    drawProgress();
}

void ReportPrinter::finish(JobOutcome outcome)
{
    clearProgress();
    liveProgress_ = false;
    if (mode_ == OutputMode::Json) {
        printLine(out_, std::string("{\"kind\":\"finished\",\"outcome\":\"") + outcomeName(outcome) + "\"}");
    } else if (mode_ == OutputMode::Quiet && !lastStatus_.empty()) {
        printLine(out_, lastStatus_);
    }
}

void ReportPrinter::drawProgress()
{
    if (!liveProgress_ || !bar_.shown())
        return;
    const std::string line = bar_.render(ProgressBar::Clock::now(), terminalColumns(err_));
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
