/*
 * Draws a compact outcome badge: a coloured circle with a white symbol, followed by a word, both
 * picked from a fixed table by the job's outcome and whether it had warnings. setOutcome turns the
 * warnings into readable text, builds the tooltip and the accessible texts, and schedules a
 * repaint. text() and paintEvent look up the same table entry again on each call. The size is
 * fixed at one font line tall and wide enough for the widest word in the table, so a changed
 * outcome never moves the layout.
 */
#include "app/OutcomeMark.h"

#include "pages/FileNameText.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace quor {

namespace {

enum class Symbol { Tick, Cross, Bar, Exclamation };

// One table row; tip follows the "Last job: " prefix in the tooltip.
struct MarkLook {
    JobOutcome outcome;
    bool warned; // the job went on after a failure
    Symbol symbol;
    QRgb colour;
    const char* word;
    const char* tip; // after "Last job: "
};

// Colours that read on both light and dark window backgrounds, and apart for the colour-blind
// by their symbols.
constexpr std::array kLooks = {
    MarkLook{JobOutcome::Completed, false, Symbol::Tick, qRgb(0x1E, 0x8E, 0x3E), "Completed", "Completed"},
    MarkLook{JobOutcome::Completed, true, Symbol::Exclamation, qRgb(0x9A, 0x6A, 0x00), "Warnings",
             "Completed with warnings"},
    MarkLook{JobOutcome::Failed, false, Symbol::Cross, qRgb(0xC6, 0x28, 0x28), "Failed", "Failed"},
    MarkLook{JobOutcome::Aborted, false, Symbol::Bar, qRgb(0xE0, 0x7B, 0x00), "Aborted", "Aborted"},
};

// A job that failed or was aborted shows that first, whatever it went on after earlier.
const MarkLook* lookOf(JobOutcome outcome, bool warned)
{
    // Finds the row whose outcome and warned flag both match, or returns nullptr.
    const auto find = [outcome](bool withWarnings) -> const MarkLook* {
        const auto found = std::find_if(kLooks.begin(), kLooks.end(), [&](const MarkLook& look) {
            return look.outcome == outcome && look.warned == withWarnings;
        });
        return found == kLooks.end() ? nullptr : &*found;
    };
    const MarkLook* exact = find(warned);
    // Only Completed has a warned row, so Failed with warnings falls back to the cross. An outcome
    // with no row at all yields nullptr, and nothing is drawn.
    return exact ? exact : find(false);
}

// Pixels between the circle and the word.
constexpr int kGap = 4;

void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box)
{
    // The stroke is a seventh of the circle's width, but never thinner than 1.5.
    QPen pen(Qt::white, std::max(1.5, box.width() / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Maps fractions of the box to points; for example, with left 0.5 and width 14, x = 0.5 gives
    // 7.5.
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    switch (symbol) {
    case Symbol::Tick: {
        QPainterPath tick;
        tick.moveTo(at(0.27, 0.52));
        tick.lineTo(at(0.44, 0.69));
        tick.lineTo(at(0.74, 0.34));
        painter.drawPath(tick);
        break;
    }
    case Symbol::Cross:
        painter.drawLine(at(0.32, 0.32), at(0.68, 0.68));
        painter.drawLine(at(0.68, 0.32), at(0.32, 0.68));
        break;
    case Symbol::Bar:
        painter.drawLine(at(0.3, 0.5), at(0.7, 0.5));
        break;
    case Symbol::Exclamation:
        painter.drawLine(at(0.5, 0.25), at(0.5, 0.55));
        painter.drawPoint(at(0.5, 0.74));
        break;
    }
}

} // namespace

OutcomeMark::OutcomeMark(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("outcomeMark"));
    // A fixed policy makes the layout use sizeHint exactly.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OutcomeMark::setOutcome(JobOutcome outcome, const std::vector<std::string>& warnings)
{
    outcome_ = outcome;
    // The previous warnings are replaced, not added to.
    warnings_.clear();
    for (const std::string& warning : warnings)
        warnings_.append(readableText(warning)); // names files by their bytes
    const MarkLook* look = lookOf(outcome_, !warnings_.isEmpty());
    QString tip;
    // With no table row the tooltip is set empty, which clears it.
    if (look) {
        tip = QStringLiteral("Last job: ") + QString::fromLatin1(look->tip);
        for (const QString& warning : warnings_)
            tip += QLatin1Char('\n') + warning;
    }
    // Shown as plain text: Qt looks for markup only before the first line break, and that
    // line is our own.
    setToolTip(tip);
    // Screen readers get the word as the name and the warnings, one per line, as the description.
    setAccessibleName(text());
    setAccessibleDescription(warnings_.join(QLatin1Char('\n')));
    update();
}

QString OutcomeMark::text() const
{
    const MarkLook* look = lookOf(outcome_, !warnings_.isEmpty());
    return look ? QString::fromLatin1(look->word) : QString();
}

int OutcomeMark::symbolSize() const
{
    // The circle's diameter equals the font's line height.
    return fontMetrics().height();
}

QSize OutcomeMark::sizeHint() const
{
    int widest = 0;
    // Measures every word in the table, not the current one, so the width stays the same for every
    // outcome.
    for (const MarkLook& look : kLooks)
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromLatin1(look.word)));
    return {symbolSize() + kGap + widest, symbolSize()};
}

void OutcomeMark::paintEvent(QPaintEvent*)
{
    const MarkLook* look = lookOf(outcome_, !warnings_.isEmpty());
    if (!look)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int size = symbolSize();
    // Shifted by half a pixel and shrunk by one so the antialiased edge stays inside the widget.
    // For example, with a height of 20 and a size of 16, the top is 2.5.
    const QRectF circle(0.5, (height() - size) / 2.0 + 0.5, size - 1, size - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(look->colour));
    painter.drawEllipse(circle);
    drawSymbol(painter, look->symbol, circle);

    painter.setPen(palette().color(QPalette::WindowText));
    // The text rectangle starts after the circle and the gap and takes the rest of the width.
    const QRect words(size + kGap, 0, width() - size - kGap, height());
    painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(look->word));
}

} // namespace quor
